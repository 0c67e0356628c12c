// A Qt program without widgets, linked to Qt Core only: runs its event loop once and ends with
// the exit code given as its first argument.
#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int exitCode = argc > 1 ? std::atoi(argv[1]) : 0;
    QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
    app.exec();
    return exitCode;
}
