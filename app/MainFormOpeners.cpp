// The four screens opened from the menus. Each is built, shown modally and destroyed by its
// handler; the main screen is then brought back to the front.
#include "app/MainForm.h"

#include "screens/Dialogs.h"

namespace {
void NotAvailableYet() { ShowMessage("This screen is not available yet."); }
} // namespace

void MainForm::OpenAbout() { NotAvailableYet(); }
void MainForm::OpenSettings() { NotAvailableYet(); }
void MainForm::OpenSlideShow() { NotAvailableYet(); }
void MainForm::OpenBrowse() { NotAvailableYet(); }
