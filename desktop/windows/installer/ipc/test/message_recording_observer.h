// For the message channel's tests: every decoded message as one text.
//
//   MessageRecordingObserver observer;
//   DecodeInstallerMessage(message, &observer);
//   EXPECT_EQ(std::vector<std::string>{"Step"}, observer.calls);

#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_TEST_MESSAGE_RECORDING_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_TEST_MESSAGE_RECORDING_OBSERVER_H_

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_observer.h"

namespace installer {

// Appends one string per callback to |calls| in order of arrival and never clears it, so a test
// can compare a whole sequence at once. Arguments follow the name in parentheses, separated by
// commas without spaces.
class MessageRecordingObserver : public InstallerObserver {
 public:
  void OnInstallerRunning() override { calls.push_back("Running"); }
  void OnStartingNewMainProcess(bool flag) override {
    // The flag becomes a digit, so true is recorded as "StartingNewMainProcess(1)".
    calls.push_back(std::string("StartingNewMainProcess(") +
                    (flag ? "1" : "0") + ")");
  }
  void OnReturnedToPreviousMainProcess() override {
    calls.push_back("ReturnedToPreviousMainProcess");
  }
  void OnTotalSteps(int total) override {
    calls.push_back("TotalSteps(" + base::IntToString(total) + ")");
  }
  void OnStep() override { calls.push_back("Step"); }
  void OnError(int code,
               const base::string16& message,
               const std::string& detail) override {
    // Nothing is escaped: code 5 with message "a,b" and detail "c" gives "Error(5,a,b,c)", the
    // same text as message "a" with detail "b,c".
    calls.push_back("Error(" + base::IntToString(code) + "," +
                    base::UTF16ToUTF8(message) + "," + detail + ")");
  }
  void OnSuccess() override { calls.push_back("Success"); }

  std::vector<std::string> calls;
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_TEST_MESSAGE_RECORDING_OBSERVER_H_
