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
};

// The chosen file, or "" when the technician gave up.
QString ask(QWidget *parent, const Request &request);
// Tests answer the dialogs themselves; an empty function brings the system's back.
void setChooser(std::function<QString(const Request &)> chooser);

} // namespace quorvel::filechooser
