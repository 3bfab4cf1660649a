/*
 * Pins the wire format of the installer messages byte by byte and checks that the decoder makes at
 * most one observer call for whatever it is given. The helpers build messages, render them as hex
 * and turn a decoded call into text, so that tables of cases can state expected bytes and calls as
 * plain strings. One table of well-formed messages serves twice: for the exact comparison and as
 * seeds for random mutation. Further tests cover malformed input with its log lines, the cutting
 * of long errors, and the kernel object names. Expected values are written out as literals, so a
 * change to the format or to a name shows up here.
 */
#include "desktop/windows/installer/ipc/installer_message.h"

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/pickle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "desktop/windows/installer/ipc/test/message_recording_observer.h"
#include "gtest/gtest.h"

namespace installer {

namespace {

std::unique_ptr<base::Pickle> MakeMessage(InstallerMessageType type) {
  return CreateInstallerMessage(type);
}

// Also serves the message with a bool flag: the decoder's ReadBool() accepts a flag written as an
// int of 0 or 1.
std::unique_ptr<base::Pickle> MakeMessageWithInt(InstallerMessageType type,
                                                 int value) {
  std::unique_ptr<base::Pickle> message = CreateInstallerMessage(type);
  message->WriteInt(value);
  return message;
}

std::vector<uint8_t> BytesOf(const base::Pickle& pickle) {
  const uint8_t* data = static_cast<const uint8_t*>(pickle.data());
  return std::vector<uint8_t>(data, data + pickle.size());
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  return base::HexEncode(bytes.data(), bytes.size());
}

// Bytes 0-31 of every message but its size and type.
std::string HeadHex(uint32_t payload_size, int type) {
  // The signature's 19 characters without a terminator. It is a uint32_t because exactly four
  // bytes of it are copied below.
  const uint32_t signature_length = 19;
  // Starting from zeros supplies the padding: the signature fills bytes 8 to 26, byte 27 stays
  // zero, and the type begins at 28.
  std::vector<uint8_t> head(32, 0);
  memcpy(&head[0], &payload_size, 4);
  memcpy(&head[4], &signature_length, 4);
  memcpy(&head[8], ":Installer message:", 19);
  memcpy(&head[28], &type, 4);
  return HexOf(head);
}

// Returns the recorded call as text, or an empty string when the decoder made none. The count is
// checked here, so every caller also tests that there was no second call.
std::string DecodeToText(const base::Pickle& message) {
  MessageRecordingObserver observer;
  DecodeInstallerMessage(message, &observer);
  EXPECT_LE(observer.calls.size(), 1u);
  return observer.calls.empty() ? std::string() : observer.calls[0];
}

struct WireCase {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to. Each call builds a
  // fresh message, so the tests that share the table do not share pickles.
  std::unique_ptr<base::Pickle> (*make)();
  size_t size;
  int type;
  // Hex of the bytes after the type.
  const char* payload_hex;
  const char* call;
};

// The sizes follow from the layout: 32 bytes up to the type, 4 more for an int. An error adds its
// code and two string lengths, which makes 44, and then the padded strings: "abc" takes 6 bytes
// padded to 8 and "xyzzy" 5 padded to 8, giving 60. Ints are little-endian, so 37057, or 0x90C1,
// reads C1900000.
const WireCase kWireCases[] = {
    {"running", [] { return MakeMessage(IPC_MESSAGE_INSTALLER_RUNNING); }, 32,
     2, "", "Running"},
    {"starting true",
     [] {
       return MakeMessageWithInt(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS, 1);
     },
     36, 0, "01000000", "StartingNewMainProcess(1)"},
    {"starting false",
     [] {
       return MakeMessageWithInt(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS, 0);
     },
     36, 0, "00000000", "StartingNewMainProcess(0)"},
    {"returned",
     [] { return MakeMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS); },
     32, 1, "", "ReturnedToPreviousMainProcess"},
    {"total steps",
     [] { return MakeMessageWithInt(IPC_MESSAGE_TOTAL_STEPS, 12); }, 36, 3,
     "0C000000", "TotalSteps(12)"},
    {"step", [] { return MakeMessage(IPC_MESSAGE_STEP); }, 32, 4, "", "Step"},
    {"error with empty texts",
     [] { return CreateErrorMessage(37057, base::string16(), std::string()); },
     44, 5,
     "C190000000000000"
     "00000000",
     "Error(37057,,)"},
    {"error with texts", [] { return CreateErrorMessage(-3, L"abc", "xyzzy"); },
     60, 5,
     "FDFFFFFF"
     "03000000"
     "6100620063000000"
     "05000000"
     "78797A7A79000000",
     "Error(-3,abc,xyzzy)"},
    {"success", [] { return MakeMessage(IPC_MESSAGE_SUCCESS); }, 32, 6, "",
     "Success"},
};

TEST(InstallerMessageTest, WireBytesAndDecoding) {
  for (const WireCase& test : kWireCases) {
    SCOPED_TRACE(test.name);
    std::unique_ptr<base::Pickle> message = test.make();
    const std::vector<uint8_t> bytes = BytesOf(*message);
    // Fatal, since comparing the bytes says little once the size is wrong.
    ASSERT_EQ(test.size, bytes.size());
    // The header holds the size of what follows it, hence the 4 bytes less than the whole message.
    EXPECT_EQ(HeadHex(static_cast<uint32_t>(test.size - 4), test.type) +
                  test.payload_hex,
              HexOf(bytes));
    // Decoded as received: a view over the bytes.
    const base::Pickle received(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
    // Captures from WARNING up, so the decoder's VLOG lines do not count; a well-formed message
    // must cause no complaint.
    base::ScopedLogCapture log(logging::LOG_WARNING);
    EXPECT_EQ(test.call, DecodeToText(received));
    EXPECT_TRUE(log.lines().empty());
  }
}

// A received message of the given bytes after the 4-byte header.
std::vector<uint8_t> Payload(const std::string& signature,
                             const std::vector<int>& ints) {
  // Written without CreateInstallerMessage(), so that a case can use a wrong signature, an unknown
  // type or no type at all.
  base::Pickle pickle;
  pickle.WriteString(signature);
  for (int value : ints)
    pickle.WriteInt(value);
  return BytesOf(pickle);
}

struct BadInputCase {
  const char* name;
  std::vector<uint8_t> bytes;
  // The decoded call, or empty for none.
  const char* call;
  // The one log line at WARNING or above, or empty for none.
  const char* log;
};

TEST(InstallerMessageTest, BadInputIsDroppedWithOneLogLine) {
  const char kSignatureLog[] = "Received a message without installer signature";
  // The smallest valid message, 32 bytes. The truncated and wrong-header cases below are made from
  // it, so each differs from good input in one respect.
  const std::vector<uint8_t> running = Payload(":Installer message:", {2});
  std::vector<uint8_t> oversized;
  {
    std::unique_ptr<base::Pickle> big =
        CreateInstallerMessage(IPC_MESSAGE_STEP);
    // Makes 32 + 4 + 2048 = 2084 bytes. Signature and type are valid, so without the size check
    // this would decode as a step.
    big->WriteString(std::string(2048, 'x'));
    oversized = BytesOf(*big);
  }
  // The int 0x0102 is stored as 02 01 00 00. Its first byte is not zero, so the flag reads as
  // true.
  std::vector<uint8_t> starting_two =
      Payload(":Installer message:", {0, 0x0102});
  std::vector<uint8_t> header_too_big = running;
  // The header now claims 32 bytes after itself where only 28 follow. The low byte goes from 28 to
  // 32, so no carry is needed.
  header_too_big[0] += 4;
  std::vector<uint8_t> error_without_detail;
  {
    // Stops after the message text, so the first two reads of an error succeed and only the third
    // fails.
    std::unique_ptr<base::Pickle> error =
        CreateInstallerMessage(IPC_MESSAGE_ERROR);
    error->WriteInt(7);
    error->WriteString16(L"m");
    error_without_detail = BytesOf(*error);
  }
  // Input that Pickle itself cannot accept ends in the signature complaint, because reading the
  // first string fails. The text "hello", for example, has its first four letters taken as a
  // payload size far beyond the six bytes present.
  const BadInputCase kCases[] = {
      {"short signature", Payload(":Installer message", {2}), "",
       kSignatureLog},
      {"other first string", Payload("Hello from elsewhere", {2}), "",
       kSignatureLog},
      {"foreign writer's text",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       "",
       kSignatureLog},
      {"no signature at all", Payload("", {}), "", kSignatureLog},
      {"truncated bytes",
       std::vector<uint8_t>(running.begin(), running.begin() + 20), "",
       kSignatureLog},
      {"header larger than the message", header_too_big, "", kSignatureLog},
      {"three bytes", {1, 0, 0}, "", kSignatureLog},
      {"type 7", Payload(":Installer message:", {7}), "",
       "Received installer message with invalid type"},
      {"type -1", Payload(":Installer message:", {-1}), "",
       "Received installer message with invalid type"},
      {"total steps cut after the type", Payload(":Installer message:", {3}),
       "", "Received invalid IPC_MESSAGE_TOTAL_STEPS message"},
      {"starting cut after the type", Payload(":Installer message:", {0}), "",
       "Received invalid IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS message"},
      {"error without detail", error_without_detail, "",
       "Received invalid IPC_MESSAGE_ERROR message"},
      {"oversized", oversized, "", "Received oversized installer message"},
      // Not malformed enough to say anything about.
      {"signature without type", Payload(":Installer message:", {}), "", ""},
      {"bytes left over", Payload(":Installer message:", {4, 9, 9}), "Step",
       ""},
      {"flag read from its first byte", starting_two,
       "StartingNewMainProcess(1)", ""},
  };
  for (const BadInputCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // The pickle is a view, so test.bytes must outlive it.
    const base::Pickle received(
        reinterpret_cast<const char*>(test.bytes.data()),
        static_cast<int>(test.bytes.size()));
    base::ScopedLogCapture log(logging::LOG_WARNING);
    EXPECT_EQ(test.call, DecodeToText(received));
    const std::vector<std::string> lines = log.lines();
    // An empty expected text means that no line at all may appear.
    if (*test.log) {
      // Fatal, because lines[0] is read next.
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::string::npos, lines[0].find(test.log)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(InstallerMessageTest, LongErrorIsCutToFitTheMailslot) {
  struct Case {
    const char* name;
    base::string16 message;
    std::string detail;
    size_t size;
    size_t message_units;
    size_t detail_bytes;
  };
  // A euro sign is three bytes; a surrogate pair two units.
  std::string euros;
  // 800 signs make 2400 bytes, more than the 2000 left for the detail after a short message.
  for (int i = 0; i < 800; ++i)
    euros += "\xE2\x82\xAC";
  base::string16 pairs;
  // 600 pairs make 1200 units. With the single "x" in front in the case below, each pair starts at
  // an odd index, so the limit of 1002 units falls between the halves of a pair and 1001 units
  // stay.
  for (int i = 0; i < 600; ++i)
    pairs += L"\xD83D\xDE00";
  // Both strings share 2048 - 44 = 2004 bytes. The message "ab" takes 4 and leaves 2000; "a" takes
  // 2 but is padded to 4 and leaves the same. Of the euro signs 666 whole ones fit, 1998 bytes,
  // and padding brings the total back to 2048. A message of 1002 units takes all the room, so not
  // even a short detail is kept.
  const Case kCases[] = {
      {"fits exactly", L"ab", std::string(2000, 'd'), 2048, 2, 2000},
      {"detail cut", L"ab", std::string(5000, 'd'), 2048, 2, 2000},
      {"detail cut at a character", L"a", euros, 2048, 1, 1998},
      {"message cut, no detail left", base::string16(3000, L'm'), "detail",
       2048, 1002, 0},
      {"message cut at a character", L"x" + pairs, "", 2048, 1001, 0},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    std::unique_ptr<base::Pickle> message =
        CreateErrorMessage(37057, test.message, test.detail);
    EXPECT_EQ(test.size, message->size());
    EXPECT_LE(message->size(), kMaxInstallerMessageSize);
    // Still the one layout.
    EXPECT_EQ(HeadHex(static_cast<uint32_t>(message->size() - 4), 5),
              HexOf(BytesOf(*message)).substr(0, 64));
    MessageRecordingObserver observer;
    DecodeInstallerMessage(*message, &observer);
    // Compares with heads of the original strings, so the test shows where the cut fell as well as
    // how long the result is.
    EXPECT_EQ(
        std::vector<std::string>{
            "Error(37057," +
            base::UTF16ToUTF8(test.message.substr(0, test.message_units)) +
            "," + test.detail.substr(0, test.detail_bytes) + ")"},
        observer.calls);
  }
}

// Feeds the decoder damaged copies of the valid messages. No particular outcome is expected, only
// the limits on calls and log lines that hold for any input.
TEST(InstallerMessageTest, MutatedMessagesNeverCrashTheDecoder) {
  std::vector<std::vector<uint8_t>> seeds;
  for (const WireCase& test : kWireCases)
    seeds.push_back(BytesOf(*test.make()));
  // A fixed seed: a failure is found again on the next run.
  std::mt19937 random(20);
  for (int round = 0; round < 3000; ++round) {
    // The longest seed has 60 bytes and four extensions add at most 252, so the size limit is
    // never reached here; the oversized case in the bad input table covers it.
    std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
    const int mutations = 1 + random() % 4;
    for (int i = 0; i < mutations; ++i) {
      switch (random() % 4) {
        case 0:  // Flip a byte.
          bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 1:  // Cut.
          // The new length runs from 0 to the present one, so a cut may leave nothing or change
          // nothing.
          bytes.resize(random() % (bytes.size() + 1));
          break;
        case 2:  // Extend.
          bytes.resize(bytes.size() + random() % 64,
                       static_cast<uint8_t>(random()));
          break;
        case 3:  // A length or count field: big, negative or off by a few.
          if (bytes.size() >= 4) {
            // Picks a whole field aligned to 4 so that the copy stays inside the buffer: 34 bytes
            // hold 8 such fields, and the last starts at 28. Field 0 is the pickle's own header.
            const size_t at = (random() % (bytes.size() / 4)) * 4;
            const int32_t values[] = {-1, INT32_MIN, INT32_MAX, 0x40000000,
                                      static_cast<int32_t>(random() % 64)};
            memcpy(&bytes[at], &values[random() % 5], 4);
          }
          break;
      }
      // The next mutation takes a remainder by bytes.size(), which must not be zero.
      if (bytes.empty())
        bytes.push_back(0);
    }
    const base::Pickle received(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
    base::ScopedLogCapture log(logging::LOG_WARNING);
    MessageRecordingObserver observer;
    DecodeInstallerMessage(received, &observer);
    // At most one, since a message that ends after the signature gives neither a call nor a log
    // line.
    ASSERT_LE(observer.calls.size(), 1u) << round;
    ASSERT_LE(log.lines().size(), 1u) << round;
    // A call and a complaint exclude each other.
    ASSERT_TRUE(observer.calls.empty() || log.lines().empty()) << round;
  }
}

TEST(InstallerMessageTest, KernelObjectNames) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* mutex;
    const wchar_t* mailslot;
    const wchar_t* package_ready;
    const wchar_t* interrupted;
  };
  // Mutex and event names turn backslashes into slashes after the Global part, while the mailslot
  // name keeps them. The lower-case drive letter and the space in the last case must come through
  // unchanged.
  const Case kCases[] = {
      {L"D:\\Programs\\Zorvi", L"Global\\Zorvi/Installer/D:/Programs/Zorvi",
       L"zorvi_installer\\D:\\Programs\\Zorvi",
       L"Global\\ZorviInstaller/PackageReady/D:/Programs/Zorvi",
       L"Global\\ZorviInstaller/InstallationInterrupted/D:/Programs/Zorvi"},
      // The folder is used as given: separator and case kept.
      {L"D:\\Apps\\Zorvi\\", L"Global\\Zorvi/Installer/D:/Apps/Zorvi/",
       L"zorvi_installer\\D:\\Apps\\Zorvi\\",
       L"Global\\ZorviInstaller/PackageReady/D:/Apps/Zorvi/",
       L"Global\\ZorviInstaller/InstallationInterrupted/D:/Apps/Zorvi/"},
      {L"c:\\Users\\A B\\Zorvi", L"Global\\Zorvi/Installer/c:/Users/A B/Zorvi",
       L"zorvi_installer\\c:\\Users\\A B\\Zorvi",
       L"Global\\ZorviInstaller/PackageReady/c:/Users/A B/Zorvi",
       L"Global\\ZorviInstaller/InstallationInterrupted/c:/Users/A B/Zorvi"},
  };
  for (const Case& test : kCases) {
    const base::FilePath folder(test.folder);
    EXPECT_EQ(test.mutex, GetInstallerMutexName(folder));
    EXPECT_EQ(test.mailslot, GetInstallerMailslotName(folder));
    EXPECT_EQ(test.package_ready, GetPackageReadyEventName(folder));
    EXPECT_EQ(test.interrupted, GetInstallationInterruptedEventName(folder));
  }
}

// The folder's own lock and the back end's claim name the folder however it
// is spelled.
TEST(InstallerMessageTest, FolderLockNamesIgnoreTheSpelling) {
  const base::FilePath folder(L"D:\\No Such Programs 2718\\Zorvi");
  // The literal fixes the canonical form, upper case with slashes and no separator at the end. The
  // comparisons below only show that spellings agree with each other, which a wrong but constant
  // name would also pass.
  EXPECT_EQ(L"Global\\Zorvi/InstallerFolder/D:/NO SUCH PROGRAMS 2718/ZORVI",
            GetInstallerFolderLockName(folder));
  EXPECT_EQ(L"Global\\Zorvi/InstallerBackend/D:/NO SUCH PROGRAMS 2718/ZORVI",
            GetInstallerBackendClaimName(folder));
  // The spellings differ in case and a trailing separator, in slashes for backslashes, and in a
  // doubled separator.
  for (const wchar_t* spelling : {L"d:\\no such programs 2718\\zorvi\\",
                                  L"D:/No Such Programs 2718/Zorvi",
                                  L"D:\\No Such Programs 2718\\\\Zorvi"}) {
    EXPECT_EQ(GetInstallerFolderLockName(folder),
              GetInstallerFolderLockName(base::FilePath(spelling)))
        << spelling;
    EXPECT_EQ(GetInstallerBackendClaimName(folder),
              GetInstallerBackendClaimName(base::FilePath(spelling)))
        << spelling;
  }
}

}  // namespace

}  // namespace installer
