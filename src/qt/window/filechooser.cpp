#include "qt/window/filechooser.h"

#include <QFileDialog>

namespace quorvel::filechooser {

namespace {
std::function<QString(const Request &)> &chooser()
{
    static std::function<QString(const Request &)> instead;
    return instead;
}
} // namespace

QString ask(QWidget *parent, const Request &request)
{
    if (chooser())
        return chooser()(request);
    return request.mode == Mode::Open
               ? QFileDialog::getOpenFileName(parent, request.title, request.path, request.filter)
               : QFileDialog::getSaveFileName(parent, request.title, request.path, request.filter);
}

void setChooser(std::function<QString(const Request &)> instead)
{
    chooser() = std::move(instead);
}

} // namespace quorvel::filechooser
