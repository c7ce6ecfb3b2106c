#pragma once
// Settings file in the Windows INI layout, read and written with the semantics of the
// private-profile calls: values verbatim, Booleans "1"/"0", integers with defaults,
// sections and keys kept in their order.

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace vidmaro {

// Thrown by a conversion that cannot be done (a stored time or number that is no number);
// RW_Ini catches it and ends the call, leaving the later keys untouched.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    // Loads the file when it exists; a missing or unreadable file reads as empty.
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString path() const;

    // Section and key names are found whatever their case; the first of duplicates counts.
    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    // Names in file order, spelt as in the file.
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    // A missing key gives the default; a present key with an empty value gives "".
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A value that is no integer gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // True for any integer other than 0; a value that is no integer gives the default.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // The integer rule of the settings file: decimal (or "$"/"0x" hexadecimal) with an optional
    // sign and surrounding blanks; anything else is no integer.
    static std::optional<int> parseInteger(const QString &text);

    // A value is stored on one line with blanks around it trimmed, as the Windows calls store
    // it; line breaks inside it become blanks. A new key goes to the end of its section, a new
    // section to the end of the file; an existing key keeps its place.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    // Writes the file back when anything was written; false (and the file left as it was)
    // when it cannot be written.
    bool save();

private:
    struct Data;
    Data *d;
};

} // namespace vidmaro
