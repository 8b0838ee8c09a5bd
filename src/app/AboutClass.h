#pragma once

#include "Tirvane2Layout.h"

#include <QDialog>
#include <QImage>
#include <QString>

/// The About dialog: the picture "back.png" beside a text about the program, with an OK button.
class AboutClass : public WithAboutLayout<QDialog> {
public:
    /// Width and height of the surface the picture is drawn on.
    static constexpr int pictureWidth = 377;
    static constexpr int pictureHeight = 314;

    /// Name under which the text embeds the picture.
    static constexpr const char *pictureName = "tirvane-about-picture";

    AboutClass();

    /// Ends the dialog's run, as closing it does.
    void OK();

    /// Creates an About dialog, keeps it in `holder` while it runs application-modal, and releases it
    /// when it is closed (by OK or by the close box); `holder` is null again afterwards. A `parent`
    /// keeps the dialog over that window.
    static void run(AboutClass *&holder, QWidget *parent = nullptr);

    /// "back.png" from the working directory drawn at its own size at (0, 0) on an empty surface of
    /// pictureWidth by pictureHeight; the surface stays empty when the file is missing or cannot be
    /// decoded.
    static QImage picture();

    /// The QTF text of the dialog, with `pictureObject` (a QTF object) in its first cell.
    static QString aboutQtf(const QString &pictureObject);
};
