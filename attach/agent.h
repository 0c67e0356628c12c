#pragma once
// The inspector inside a program it was not built into: loaded by the probe, it starts with the
// program's application object and runs on its interface thread.

#include <QObject>

class TZKVAMOKestrinOptions;

// Embedding in one call: a Qt 6 Widgets program linked with this library calls KestrinStart once
// its QApplication exists (before or inside its event loop). The inspector then starts as it does
// attached: hidden (open at once with AOpen, or with KESTRIN_OPEN=1), opened by Ctrl+Shift+K, its
// session finished when the event loop ends. Calls after the first do nothing.
Q_DECL_EXPORT void KestrinStart(bool AOpen = false);

// For the probe that preloads this library: the inspector starts with the application object.
extern "C" Q_DECL_EXPORT void KestrinAttachAtStart();

class TZKAttachAgent : public QObject {
    Q_OBJECT
public:
    explicit TZKAttachAgent(QObject* AParent = nullptr);
    ~TZKAttachAgent() override;

    // Starts the inspector window (its repository and session) hidden, or shown when AOpen;
    // from then on Ctrl+Shift+K in any window of the application shows it. When the
    // application's event loop ends, the window goes and the session is finished.
    void Start(bool AOpen);
    // Frees the inspector window, which finishes the session. Runs once.
    void Finish();
    // For a program that ends without its event loop's end (a local loop): finishes the
    // session's file only, leaving the windows to the program. Runs once, and not at all after
    // Finish.
    void FinishSessionOnly();

    // Ctrl+Shift+K, however the keyboard's layout shifts the letter.
    static bool IsOpenShortcut(const QEvent* AEvent);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TZKVAMOKestrinOptions* FOptions = nullptr;
    bool FFinished = false;
};
