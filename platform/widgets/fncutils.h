#pragma once
// Utilities of the kit: file dialogs, the temporary folder, opening URLs, files and folders
// with the system's default program, and the clipboard. Dialogs and URL opening can be
// answered by hooks (headless runs and tests).

#include <QImage>
#include <QString>

#include <functional>

class TCustomForm;

struct TTMSFNCFileDialogRequest {
    enum TKind { fdkOpen, fdkSave };
    TKind Kind = fdkOpen;
    QString Folder;        // starting folder
    QString FileName;      // proposed name (save); the chosen file on return
    QString Filter;        // "Description|*.ext;*.ext2|Other|*.*"
    QString DefaultExt;    // added to a chosen name without an extension (save)
};

class TTMSFNCUtils {
public:
    // The DPI scale of a form: ADPI / 96 for a positive ADPI, else the device-pixel ratio of the
    // display that shows the form (the primary display's for no form).
    static double GetDPIScale(const TCustomForm* AForm, int ADPI = -1);
    // Whether that scale is above 1.
    static bool IsHighDPIScale(const TCustomForm* AForm, int ADPI = -1);

    // The system's temporary folder, with a trailing separator.
    static QString GetTempPath();

    // Save dialog: proposed folder and name, filter, overwrite prompt; the proposed extension
    // (DefaultExt, or the proposed name's) is added when the chosen name has none. The callback
    // gets the file name and whether the dialog was confirmed; the result is the same flag.
    static bool SaveFile(const QString& AFolder, const QString& AFileName, const QString& AFilter,
                         const std::function<void(const QString&, bool)>& ACallback = {}, const QString& ADefaultExt = QString());
    // Open dialog with a starting folder and a filter.
    static bool SelectFile(const QString& AFolder, const QString& AFilter,
                           const std::function<void(const QString&, bool)>& ACallback = {});
    // Replaces the dialogs: the hook fills in FileName and returns whether it confirmed.
    static void SetFileDialogHook(std::function<bool(TTMSFNCFileDialogRequest&)> AHook);
    // "Desc|*.a;*.b|Desc2|*.c" to the dialog's "Desc (*.a *.b);;Desc2 (*.c)".
    static QString DialogFilter(const QString& AFilter);

    // Opens with the system's default program (no shell involved). False when it could not.
    static bool OpenURL(const QString& AURL);
    static bool OpenFile(const QString& AFileName);
    static bool OpenFolder(const QString& AFolder);
    // Replaces the system's opening: the hook gets the URL and returns success.
    static void SetOpenURLHook(std::function<bool(const QString&)> AHook);

    static void SetClipboardText(const QString& AText);
    static QString ClipboardText();
    static void SetClipboardImage(const QImage& AImage);
};
