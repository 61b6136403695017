// F1's short help (the keys, what each part of the window is, where its files go) and "Sobre"
// (the program's and Qt's versions, the log folder).
#pragma once

#include <QDialog>
#include <QString>

class QMessageBox;

namespace quorvel {

// Where the window's files go, as the help says it.
struct FilePlaces
{
    QString log;        // the log folder in use, or those it tries
    QString recordings; // the folder last used for "Gravar relatório…"
    QString profiles;   // the folder last used for profiles
};

class HelpDialog : public QDialog
{
    Q_OBJECT
public:
    HelpDialog(const FilePlaces &places, QWidget *parent = nullptr);

    // The help as rich text.
    static QString text(const FilePlaces &places);
};

// "Sobre o Quorvel": not modal, deleted when closed.
QMessageBox *showAbout(QWidget *parent, const QString &logFolder);

} // namespace quorvel
