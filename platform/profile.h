#pragma once

// A settings file in the classic INI form: "[section]" lines open sections,
// "key=value" lines follow. Section and key names match without regard to
// letter case; a key that exists is rewritten in place, new keys go to the end
// of their section and new sections to the end of the file. Values lose their
// leading and trailing blanks; one pair of enclosing quotes is taken off on
// reading and added on writing where a value would otherwise lose its own.
//
// The file is read once by load(), changed in memory and written back whole by
// save(), through a temporary file and a rename, so that a crash or a full disk
// never leaves a half-written file behind. It is 8-bit text: names and values
// are read as UTF-8, and every line that is not written here is written back
// byte for byte as it was read, whatever its bytes. Sections and keys are
// found through an index, so that a large file costs about what copying it
// costs, however many keys are read or written.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace platform {

class IniProfile
{
public:
    // The longest value that reading gives back, in characters.
    static constexpr int MaxValueLength = 2047;

    explicit IniProfile(const QString &path);

    const QString &path() const { return m_path; }

    // Reads the file. A missing file is an empty profile; false only when the
    // file exists and cannot be read (the profile is then empty).
    bool load();

    // The value of `key` in `section`, or `defaultValue` when the section or
    // the key is absent.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool hasKey(const QString &section, const QString &key) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInt(const QString &section, const QString &key, int value);
    // Removes the section with all its keys.
    void eraseSection(const QString &section);

    // Writes the profile to its file atomically, creating the folder when
    // needed. False when the file cannot be written; errorString() says why.
    bool save();
    const QString &errorString() const { return m_error; }

    // The file's text as save() would write it.
    QByteArray toText() const;

private:
    // A "[section]" line and the lines up to the next one, as read (without
    // their line feed); the lines before the first section have no header.
    struct Section
    {
        QByteArray header;
        QList<QByteArray> lines;
        // The line of each key, by its folded name (the first of a name),
        // made when the section is first looked into.
        mutable QHash<QString, qsizetype> keys;
        mutable bool indexed = false;
    };
    // The first section of that name, or null.
    const Section *findSection(const QString &section) const;
    Section *findSection(const QString &section);
    static qsizetype findKey(const Section &section, const QString &key);
    void indexSections();

    QString m_path;
    QString m_error;
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex; // folded name -> first section of it
};

} // namespace platform
