#include "desktop/windows/installer/ui/installer_window.h"

namespace installer {

namespace {
FolderPicker* g_folder_picker = nullptr;
}  // namespace

const char* InstallerWindowPageName(int32_t page) {
  return "invalid";
}

ScopedFolderPickerForTesting::ScopedFolderPickerForTesting(FolderPicker* picker)
    : previous_(g_folder_picker) {
  g_folder_picker = picker;
}

ScopedFolderPickerForTesting::~ScopedFolderPickerForTesting() {
  g_folder_picker = previous_;
}

base::string16 ReplaceAnchorsWithMarkers(const base::string16& text) {
  return text;
}

std::string MarkersToRtfFields(const std::string& rtf, bool line_break) {
  return rtf;
}

std::unique_ptr<InstallerWindow> InstallerWindow::Init(Settings* settings,
                                                       StatsWriter stats,
                                                       bool run_immediately) {
  return nullptr;
}

InstallerWindow::InstallerWindow(Settings* settings,
                                 StatsWriter stats,
                                 bool run_immediately)
    : settings_(settings), run_immediately_(run_immediately), stats_(stats) {}

InstallerWindow::~InstallerWindow() = default;

void InstallerWindow::AddDelegate(InstallerWindowDelegate* delegate) {
  delegates_.AddObserver(delegate);
}

void InstallerWindow::RemoveDelegate(InstallerWindowDelegate* delegate) {
  delegates_.RemoveObserver(delegate);
}

void InstallerWindow::ShowPage(InstallerWindowPage page) {}
void InstallerWindow::ShowProgress(int minimum, int maximum, bool marquee) {}
void InstallerWindow::SetProgressPosition(int position) {}
void InstallerWindow::ShowProgressPhase(int phase) {}
void InstallerWindow::ShowError(const base::string16& message,
                                bool offer_full_package,
                                const std::string& failure_reason) {}
void InstallerWindow::ShowErrorMessageBox(const base::string16& message) {}
void InstallerWindow::UpdateControls(bool refill_folders) {}
void InstallerWindow::LayoutAndFillTexts() {}
void InstallerWindow::OnSettingsChanged() {}
void InstallerWindow::OnLanguageChanged() {}
void InstallerWindow::OnPathChanged() {}

}  // namespace installer
