// The "File" and "Help" menus and the file commands behind them.
#include "Tirvane2.h"

#include <QMenu>

void Tirvane2::FileMenu(QMenu &) {}
void Tirvane2::HelpMenu(QMenu &) {}
void Tirvane2::Open() {}
void Tirvane2::OpenFile(const QString &) {}
void Tirvane2::Load(const QString &) {}
void Tirvane2::Save() {}
void Tirvane2::Saveas() {}
void Tirvane2::SaveFile() {}
void Tirvane2::Speichern() {}
void Tirvane2::Quit() {}
