/*
 * Builds the pickled messages that report an installation's progress, turns received ones back
 * into observer calls, and derives the names of the shared kernel objects from the installation
 * folder. CreateErrorMessage() starts from CreateInstallerMessage(), so the signature and the type
 * come first in both. DecodeInstallerMessage() checks size, signature and type in that order
 * before it reads a payload, and it must read the fields in the order they were written. The name
 * functions stand apart from the messages: two of them use the canonical folder name, the others
 * the folder as given. Nothing here keeps state between calls.
 */
#include "desktop/windows/installer/ipc/installer_message.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/service/service_utils.h"

namespace installer {

namespace {

// In a kernel object name a backslash may only follow the namespace, here Global, so the rest of
// the name uses slashes.
const wchar_t kMutexNamePrefix[] = L"Global\\Zorvi/Installer/";
// The base names carry no Global part: MakeKernelObjectName() adds it when global is true.
const wchar_t kFolderLockBaseName[] = L"Zorvi/InstallerFolder";
const wchar_t kBackendClaimBaseName[] = L"Zorvi/InstallerBackend";
const wchar_t kMailslotNamePrefix[] = L"zorvi_installer\\";
const wchar_t kInterruptedEventBaseName[] =
    L"ZorviInstaller/InstallationInterrupted";
const wchar_t kPackageReadyEventBaseName[] = L"ZorviInstaller/PackageReady";

// An error message's fixed part: header, signature, type, code, and the two
// string lengths; each string then takes its bytes padded to 4.
constexpr size_t kErrorMessageFixedSize = 44;

// Rounds up to a multiple of 4, as Pickle pads what it writes: 6 gives 8, and 8 stays 8.
size_t PadTo4(size_t size) {
  return (size + 3) & ~static_cast<size_t>(3);
}

// The longest head of |text| of at most |max_bytes| bytes that does not end
// inside a UTF-8 sequence.
std::string CutUTF8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes)
    return text;
  size_t length = max_bytes;
  // text[length] is the first byte dropped. If it is a continuation byte, the cut moves back to
  // the lead byte: with three-byte characters and a limit of 2000, bytes 2000 and 1999 are
  // continuations, so 1998 bytes stay.
  while (length > 0 && (text[length] & 0xC0) == 0x80)
    --length;
  return text.substr(0, length);
}

// The same for UTF-16 and a surrogate pair.
base::string16 CutUTF16(const base::string16& text, size_t max_units) {
  if (text.size() <= max_units)
    return text;
  size_t length = max_units;
  // A low surrogate just after the cut would leave its high half as the last unit kept. A pair has
  // two units, so one step back is enough.
  if (length > 0 && text[length] >= 0xDC00 && text[length] <= 0xDFFF)
    --length;
  return text.substr(0, length);
}

}  // namespace

const char kInstallerMessageSignature[] = ":Installer message:";

std::unique_ptr<base::Pickle> CreateInstallerMessage(
    InstallerMessageType type) {
  std::unique_ptr<base::Pickle> message(new base::Pickle);
  message->WriteString(kInstallerMessageSignature);
  message->WriteInt(type);
  return message;
}

std::unique_ptr<base::Pickle> CreateErrorMessage(int code,
                                                 const base::string16& message,
                                                 const std::string& detail) {
  // A longer message would stay unwritten at the front of the sender's
  // queue, and the front end would never learn the error. The layout stays
  // the same; the English detail matters least, so it goes first.
  const size_t room = kMaxInstallerMessageSize - kErrorMessageFixedSize;
  // The room is 2048 - 44 = 2004 bytes, or 1002 units. Because 2004 is a multiple of 4, the padded
  // message cannot exceed it and the subtraction below cannot wrap.
  const base::string16 sent_message = CutUTF16(message, room / 2);
  const size_t message_size = PadTo4(sent_message.size() * 2);
  // The remainder is a multiple of 4 too, so the detail still fits once padded: 2000 bytes after
  // the message "ab", none after a full-length message.
  const std::string sent_detail = CutUTF8(detail, room - message_size);
  if (sent_message.size() != message.size() ||
      sent_detail.size() != detail.size()) {
    LOG(WARNING) << "Error message cut to fit the mailslot: "
                 << sent_message.size() << " of " << message.size()
                 << " units, " << sent_detail.size() << " of " << detail.size()
                 << " bytes of detail";
  }
  std::unique_ptr<base::Pickle> pickle =
      CreateInstallerMessage(IPC_MESSAGE_ERROR);
  // The decoder reads code, message and detail in this same order.
  pickle->WriteInt(code);
  pickle->WriteString16(sent_message);
  pickle->WriteString(sent_detail);
  return pickle;
}

void DecodeInstallerMessage(const base::Pickle& message,
                            InstallerObserver* observer) {
  // The mailslot keeps longer messages out, but another writer on the same
  // name is not bound by what the back end sends.
  if (message.size() > kMaxInstallerMessageSize) {
    LOG(WARNING) << "Received oversized installer message (" << message.size()
                 << " bytes)";
    return;
  }
  base::PickleIterator iter(message);
  std::string signature;
  // Bytes too short for their own header or string length fail in ReadString(), so they are
  // dropped here too.
  if (!iter.ReadString(&signature) || signature != kInstallerMessageSignature) {
    LOG(WARNING) << "Received a message without installer signature";
    return;
  }
  int type = 0;
  // A message that ends right after the signature is dropped without a log line.
  if (!iter.ReadInt(&type))
    return;
  switch (type) {
    case IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS: {
      bool flag = false;
      if (!iter.ReadBool(&flag)) {
        LOG(ERROR)
            << "Received invalid IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS(" << (flag ? 1 : 0)
              << ") received";
      observer->OnStartingNewMainProcess(flag);
      return;
    }
    case IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS:
      VLOG(1) << "IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS received";
      observer->OnReturnedToPreviousMainProcess();
      return;
    case IPC_MESSAGE_INSTALLER_RUNNING:
      observer->OnInstallerRunning();
      return;
    case IPC_MESSAGE_TOTAL_STEPS: {
      int total = 0;
      if (!iter.ReadInt(&total)) {
        LOG(ERROR) << "Received invalid IPC_MESSAGE_TOTAL_STEPS message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_TOTAL_STEPS(" << total << ") received";
      observer->OnTotalSteps(total);
      return;
    }
    case IPC_MESSAGE_STEP:
      VLOG(1) << "IPC_MESSAGE_STEP received";
      // Bytes left over after a payload are not looked at, so a longer step message still counts
      // as one step.
      observer->OnStep();
      return;
    case IPC_MESSAGE_ERROR: {
      int code = 0;
      base::string16 text;
      std::string detail;
      // The observer is called only after all three reads succeed, so it never gets an error with
      // a part missing.
      if (!iter.ReadInt(&code) || !iter.ReadString16(&text) ||
          !iter.ReadString(&detail)) {
        LOG(ERROR) << "Received invalid IPC_MESSAGE_ERROR message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_ERROR(" << code << "," << base::UTF16ToUTF8(text)
              << "," << detail << ") received";
      observer->OnError(code, text, detail);
      return;
    }
    case IPC_MESSAGE_SUCCESS:
      VLOG(1) << "IPC_MESSAGE_SUCCESS received";
      observer->OnSuccess();
      return;
    default:
      LOG(WARNING) << "Received installer message with invalid type";
      return;
  }
}

base::string16 GetInstallerMutexName(const base::FilePath& folder) {
  base::string16 path;
  base::ReplaceChars(folder.value(), L"\\", L"/", &path);
  return kMutexNamePrefix + path;
}

base::string16 GetInstallerFolderLockName(const base::FilePath& folder) {
  return MakeKernelObjectName(base::FilePath(CanonicalFolderName(folder)),
                              kFolderLockBaseName, /*global=*/true);
}

base::string16 GetInstallerBackendClaimName(const base::FilePath& folder) {
  return MakeKernelObjectName(base::FilePath(CanonicalFolderName(folder)),
                              kBackendClaimBaseName, /*global=*/true);
}

base::string16 GetInstallerMailslotName(const base::FilePath& folder) {
  // The folder keeps its backslashes, since a mailslot name may have several levels.
  return kMailslotNamePrefix + folder.value();
}

base::string16 GetInstallationInterruptedEventName(
    const base::FilePath& folder) {
  // The folder is not made canonical here, so both sides must pass the same spelling to meet at
  // this event.
  return MakeKernelObjectName(folder, kInterruptedEventBaseName,
                              /*global=*/true);
}

base::string16 GetPackageReadyEventName(const base::FilePath& folder) {
  return MakeKernelObjectName(folder, kPackageReadyEventBaseName,
                              /*global=*/true);
}

}  // namespace installer
