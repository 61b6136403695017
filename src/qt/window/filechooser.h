// The file dialogs the window asks through: the system's, or a test's answer in their place.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvel::filechooser {

enum class Mode
{
    Open,
    Save
};

struct Request
{
    Mode mode;
    QString title;
    QString path; // the folder, or the suggested file in it
    QString filter;
    QString *selectedFilter = nullptr; // in: the filter offered first; out: the one chosen
};

// The chosen file, or "" when the technician gave up.
QString ask(QWidget *parent, const Request &request);
// Tests answer the dialogs themselves; an empty function brings the system's back.
void setChooser(std::function<QString(const Request &)> chooser);

// A folder remembered across runs under key, while it is there; the home folder otherwise.
QString rememberedFolder(const QString &key);

struct SaveAs
{
    QString title;
    QString folderKey; // where the last folder used for this kind of file is remembered
    QString fileName;  // the name suggested in that folder
    QString filter;
    QString suffix; // added when the chosen name has none
    QString *selectedFilter = nullptr;
};

// Where to save a file of one kind: asked in the folder last used for that kind, the suffix
// added, and the folder remembered for next time. "" when the technician gave up.
QString askSave(QWidget *parent, const SaveAs &save);

} // namespace quorvel::filechooser
