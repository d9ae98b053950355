#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// The process-wide colour table of the optional style file "QKStyle.ini" in the Temp folder. The
// program only reads the file; without it every window keeps the built-in colour it passes.
class PelmStyleClass {
public:
    static constexpr const char* StyleFileName = "QKStyle.ini";

    // Created on the first call, over the system's Temp folder, and kept until the process ends.
    // Windows use it on the GUI thread only.
    static PelmStyleClass* GetInstance();

    // Reads the style file of the Temp folder.
    PelmStyleClass();
    // Reads the style file of the given folder; an empty folder reads nothing.
    explicit PelmStyleClass(const QString& folder);
    ~PelmStyleClass();

    PelmStyleClass(const PelmStyleClass&) = delete;
    PelmStyleClass& operator=(const PelmStyleClass&) = delete;

    // The colour of the first line named `name` (letter case ignored), in the Windows colour layout;
    // the default when there is no such line or its value is not a whole number.
    int GetColour(const QString& name, int defaultColour) const;

    // The folder of the style file, with a trailing "/", or empty when there is no Temp folder. Other
    // windows look for their own optional files beside the style file.
    QString Folder;

private:
    void loadFile(const QString& path);

    QStringList m_values; // the file's lines, name=value
};

namespace pelm {

// Colours are stored as Windows colour values: red in the low byte, then green, then blue. Every
// window converts them here. The high byte (system-colour marks of the Windows version) is ignored.
QColor fromWindowsColour(int value);

// Colour texts as the settings files keep them: a name of the colour table ("clAqua", "clWhite",
// "clCream", ...; letter case ignored) or a number, usually "$" and eight hexadecimal digits 00BBGGRR.
// Answers false and leaves colour alone for any other text, so a bad key keeps the window's default.
bool colourFromText(const QString& text, int& colour);
// The name when the table has one for the value, else "$" and eight upper-case hexadecimal digits.
QString colourToText(int colour);

} // namespace pelm
