#include "desktop/windows/installer/package_fetcher/signature_check.h"

#include <windows.h>

#include <stdint.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/memory_mapped_file.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/pe_image_builder.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/test_source_root.h"
#include "base/win/scoped_crypt.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

base::FilePath FixturesFolder() {
  return base::GetTestFolderFromEnvironment(L"ZORVI_PAYLOAD_FIXTURES");
}

std::string ReadFixture(const wchar_t* name) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(FixturesFolder().Append(name), &contents))
      << name;
  return contents;
}

// A certificate of the fixtures, from its PEM file.
base::win::ScopedCertContext LoadCertificate(const wchar_t* name) {
  const std::string pem = ReadFixture(name);
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
    return base::win::ScopedCertContext();
  }
  std::vector<BYTE> der(size);
  if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr)) {
    return base::win::ScopedCertContext();
  }
  return base::win::ScopedCertContext(::CertCreateCertificateContext(
      X509_ASN_ENCODING, der.data(), static_cast<DWORD>(size)));
}

// The chain policy of a machine whose root store holds the fixtures' maker
// and other publisher certificates, and not the self-made one that copies
// the maker's name: the chain the system builds must end in one of those
// roots, and its only fault may be that the root is not in the real store.
class FixtureRootsPolicy : public SignerChainPolicy {
 public:
  FixtureRootsPolicy() {
    roots_.push_back(LoadCertificate(L"maker.crt"));
    roots_.push_back(LoadCertificate(L"another.crt"));
  }

  bool loaded() const { return roots_[0] && roots_[1]; }

  DWORD CheckChain(PCCERT_CONTEXT signer, HCERTSTORE store) override {
    CERT_CHAIN_PARA chain_para = {};
    chain_para.cbSize = sizeof(chain_para);
    PCCERT_CHAIN_CONTEXT chain_context = nullptr;
    if (!::CertGetCertificateChain(nullptr, signer, nullptr, store, &chain_para,
                                   0, nullptr, &chain_context)) {
      return static_cast<DWORD>(CERT_E_CHAINING);
    }
    base::win::ScopedCertChain chain(chain_context);
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0 ||
        (chain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT)) {
      return static_cast<DWORD>(CERT_E_CHAINING);
    }
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    for (const base::win::ScopedCertContext& trusted : roots_) {
      if (::CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo,
                                   trusted->pCertInfo)) {
        return 0;
      }
    }
    return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  }

 private:
  std::vector<base::win::ScopedCertContext> roots_;
};

// The policy above in place for the life of the object.
class ScopedFixtureRoots {
 public:
  ScopedFixtureRoots() : scoped_policy_(&policy_) {}

  bool loaded() const { return policy_.loaded(); }

 private:
  FixtureRootsPolicy policy_;
  ScopedSignerChainPolicyForTesting scoped_policy_;
};

class SignatureCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(FixturesFolder().empty())
        << "ZORVI_PAYLOAD_FIXTURES names the fixtures' folder";
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }

  base::FilePath Fixture(const wchar_t* name) const {
    return FixturesFolder().Append(name);
  }

  base::FilePath WriteFile(const wchar_t* name, const std::string& contents) {
    const base::FilePath path = temp_dir_.GetPath().Append(name);
    EXPECT_EQ(static_cast<int>(contents.size()),
              base::WriteFile(path, contents.data(),
                              static_cast<int>(contents.size())));
    return path;
  }

  base::ScopedTempDir temp_dir_;
};

// Fixtures and what the full check says of them where the maker's and the
// other publisher's certificates are trusted roots. (Wine's WinVerifyTrust
// already accepts the primary signatures of these self-made roots; the
// nested signers' chains are judged by the policy above.)
struct VerifyCase {
  const wchar_t* file;
  bool accepted;
};
const VerifyCase kVerifyCases[] = {
    {L"signer_maker.exe", true},
    {L"signer_another.exe", false},
    // The maker signed this very image as a nested signature.
    {L"signer_another_nested_maker.exe", true},
    // The maker's nested signature belongs to another image.
    {L"signer_another_grafted_maker.exe", false},
    // The nested signer only carries the maker's name; its root is unknown.
    {L"signer_another_nested_impostor.exe", false},
    {L"signer_maker_tampered.exe", false},
    // The nested signature's content was changed after it was signed.
    {L"signer_another_nested_maker_altered.exe", false},
    {L"plain.exe", false},
    {L"tracking.txt", false},
};

TEST_F(SignatureCheckTest, VerifyFileSignatureOnFixtures) {
  ScopedFixtureRoots roots;
  ASSERT_TRUE(roots.loaded());
  for (const VerifyCase& c : kVerifyCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.accepted, VerifyFileSignature(Fixture(c.file)));
  }
}

// Nested signatures in the maker's name whose signature over the
// authenticated attributes is good, each refused for one reason alone: a
// signature of another image grafted onto another publisher's valid one,
// content changed after signing (its message digest no longer matches),
// and a self-made certificate whose root is not trusted.
TEST_F(SignatureCheckTest, NestedSignerRefusedForOneReason) {
  ScopedFixtureRoots roots;
  ASSERT_TRUE(roots.loaded());
  struct Case {
    const wchar_t* file;
    const char* reason;
  } const cases[] = {
      {L"signer_another_grafted_maker.exe", "signs another file"},
      {L"signer_another_nested_maker_altered.exe",
       "the message digest does not match the content"},
      {L"signer_another_nested_impostor.exe",
       "certificate chain refused: 0x800b0109"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    base::ScopedLogCapture log(logging::LOG_WARNING);
    EXPECT_FALSE(VerifyFileSignature(Fixture(c.file)));
    EXPECT_TRUE(log.Contains(std::string("Nested signature 1: ") + c.reason));
  }
}

// The Authenticode chain policy refuses the maker's self-made root, which
// no root store holds: a nested signature then counts for nothing.
TEST_F(SignatureCheckTest, SystemChainPolicyRefusesAnUnknownRoot) {
  base::win::ScopedCertContext maker = LoadCertificate(L"maker.crt");
  ASSERT_TRUE(maker);
  EXPECT_EQ(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT),
            GetSignerChainPolicy()->CheckChain(maker.get(), nullptr));
  EXPECT_FALSE(
      VerifyFileSignature(Fixture(L"signer_another_nested_maker.exe")));
}

// The signer-name search on a message alone has no file to verify a nested
// signature against: only the message's own signers count.
TEST_F(SignatureCheckTest, CheckSignerNameWithoutFileIgnoresNestedSigners) {
  ScopedFixtureRoots roots;
  ASSERT_TRUE(roots.loaded());
  struct Case {
    const wchar_t* file;
    bool with_file;
    bool found;
  } const cases[] = {
      {L"signer_maker.exe", false, true},
      {L"signer_another.exe", false, false},
      {L"signer_another_nested_maker.exe", false, false},
      {L"signer_another_nested_maker.exe", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DWORD encoding = 0;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    const base::FilePath path = Fixture(c.file);
    ASSERT_TRUE(::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.value().c_str(),
                                   CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                   CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding,
                                   nullptr, nullptr, &store, &message,
                                   nullptr));
    EXPECT_EQ(c.found, c.with_file
                           ? CheckSignerName(store, message, encoding, path)
                           : CheckSignerName(store, message, encoding));
  }
}

// The image digest is the one that the signing tool put in the signature;
// signing again (here: adding a nested signature) leaves it unchanged.
TEST_F(SignatureCheckTest, ImageDigestIsTheSignedOne) {
  std::string expected = ReadFixture(L"signer_maker.digest");
  while (!expected.empty() &&
         (expected.back() == '\n' || expected.back() == '\r'))
    expected.pop_back();
  ASSERT_EQ(64u, expected.size());
  for (const wchar_t* name :
       {L"signer_maker.exe", L"signer_another_nested_maker.exe"}) {
    SCOPED_TRACE(name);
    base::MemoryMappedFile mapped;
    ASSERT_TRUE(mapped.Initialize(Fixture(name)));
    const std::string digest =
        internal::ComputePeImageSha256(mapped.data(), mapped.length());
    EXPECT_EQ(expected, base::HexEncode(digest.data(), digest.size()));
  }
}

// What the image digest leaves out, in both header layouts: the CheckSum
// and the certificate table's entry and contents change when a signature is
// added, everything else is signed, the bytes after the table included.
TEST_F(SignatureCheckTest, ImageDigestLeavesOutWhatSigningChanges) {
  struct Layout {
    const char* name;
    uint16_t machine;
    uint16_t magic;
    size_t security_entry;  // From the PE signature.
  } const layouts[] = {
      {"PE32", IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, 0x98},
      {"PE32+", IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0xA8},
  };
  const uint32_t kPe = 0x40;
  const size_t kCheckSum = kPe + 24 + 64;
  const uint32_t kTable = 0x300;
  const uint32_t kTableSize = 0x80;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::string image = base::MakePeImage(layout.machine, kPe, 0x400);
    for (size_t i = kPe + 26; i < image.size(); ++i)
      image[i] = static_cast<char>(i * 7 + 1);
    const size_t entry = kPe + layout.security_entry;
    const uint32_t rva_count = 16;
    base::PutBytesAt(&image, kPe + 24, &layout.magic, sizeof(layout.magic));
    base::PutBytesAt(&image, entry - 4 * 8 - 4, &rva_count, sizeof(rva_count));
    base::PutBytesAt(&image, entry, &kTable, sizeof(kTable));
    base::PutBytesAt(&image, entry + 4, &kTableSize, sizeof(kTableSize));
    auto digest = [](const std::string& bytes) {
      return internal::ComputePeImageSha256(
          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    auto changed = [&image](size_t offset) {
      std::string copy = image;
      copy[offset] ^= 0x5A;
      return copy;
    };
    const std::string original = digest(image);
    ASSERT_EQ(32u, original.size());
    for (size_t offset : {kCheckSum, kCheckSum + 3, size_t{kTable},
                          size_t{kTable + kTableSize - 1}}) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(original, digest(changed(offset)));
    }
    for (size_t offset :
         {size_t{0x10}, kCheckSum - 1, kCheckSum + 4, entry - 1, entry + 8,
          size_t{kTable - 1}, size_t{kTable + kTableSize}, image.size() - 1}) {
      SCOPED_TRACE(offset);
      EXPECT_NE(original, digest(changed(offset)));
    }

    // A table that leaves the file or overlaps the headers, too few
    // directory entries or an unknown layout: no digest.
    struct Hostile {
      size_t offset;
      uint32_t value;
    } const hostile[] = {
        {entry + 4, 0x101},
        {entry, 0xFFFFFFF0},
        {entry, static_cast<uint32_t>(entry)},
        {entry - 4 * 8 - 4, 4},
        {kPe + 24, 0x107},
    };
    for (const Hostile& h : hostile) {
      std::string copy = image;
      if (h.offset == kPe + 24) {
        const uint16_t magic = static_cast<uint16_t>(h.value);
        base::PutBytesAt(&copy, h.offset, &magic, sizeof(magic));
      } else {
        base::PutBytesAt(&copy, h.offset, &h.value, sizeof(h.value));
      }
      EXPECT_TRUE(digest(copy).empty()) << h.offset << " " << h.value;
    }
  }
}

// The setup executable as the build makes it carries no signature: the
// installer then skips the signer checks of what it starts.
TEST_F(SignatureCheckTest, SetupExecutableReportsUnsigned) {
  bool has_signature = true;
  EXPECT_TRUE(
      HasAuthenticodeSignatureDirectory(Fixture(L"plain.exe"), &has_signature));
  EXPECT_FALSE(has_signature);
}

TEST_F(SignatureCheckTest, PresenceProbe) {
  const std::string plain = ReadFixture(L"plain.exe");
  uint32_t pe_offset = 0;
  ASSERT_GT(plain.size(), 0x40u);
  memcpy(&pe_offset, plain.data() + 0x3C, sizeof(pe_offset));
  ASSERT_LT(pe_offset + 0xB0u, plain.size());
  // The certificate table's size lies 0xAC bytes after the PE signature.
  const size_t size_end = pe_offset + 0xB0;

  struct Case {
    const wchar_t* name;
    base::FilePath file;
    bool is_image;
    bool has_signature;
  } const cases[] = {
      {L"signed", Fixture(L"signer_maker.exe"), true, true},
      {L"nested", Fixture(L"signer_another_nested_maker.exe"), true, true},
      {L"unsigned", Fixture(L"plain.exe"), true, false},
      {L"not an image", Fixture(L"tracking.txt"), false, false},
      {L"missing", temp_dir_.GetPath().Append(L"missing.exe"), false, false},
      {L"empty", WriteFile(L"empty.exe", std::string()), false, false},
      {L"MZ only", WriteFile(L"mz.exe", plain.substr(0, 2)), false, false},
      {L"no PE offset", WriteFile(L"dos.exe", plain.substr(0, 0x3E)), false,
       false},
      {L"cut in the PE signature",
       WriteFile(L"pe.exe", plain.substr(0, pe_offset + 3)), false, false},
      {L"cut in the size field",
       WriteFile(L"size.exe", plain.substr(0, size_end - 1)), false, false},
      {L"cut after the size field",
       WriteFile(L"headers.exe", plain.substr(0, size_end)), true, false},
      {L"PE offset past the end",
       WriteFile(L"far.exe",
                 [&] {
                   std::string image = plain.substr(0, 0x200);
                   const uint32_t far_offset = 0x7FFFFFF0;
                   base::PutBytesAt(&image, 0x3C, &far_offset,
                                    sizeof(far_offset));
                   return image;
                 }()),
       false, false},
      {L"negative PE offset",
       WriteFile(L"negative.exe",
                 [&] {
                   std::string image = plain.substr(0, 0x200);
                   const uint32_t negative = 0xFFFFFFF8;
                   base::PutBytesAt(&image, 0x3C, &negative, sizeof(negative));
                   return image;
                 }()),
       false, false},
      // The size field would end exactly one byte past the file.
      {L"PE signature near the end",
       WriteFile(L"near.exe", base::MakePeImage(IMAGE_FILE_MACHINE_AMD64, 0x40,
                                                0x40 + 0xAF)),
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool has_signature = !c.has_signature;
    EXPECT_EQ(c.is_image,
              HasAuthenticodeSignatureDirectory(c.file, &has_signature));
    if (c.is_image) {
      EXPECT_EQ(c.has_signature, has_signature);
    }
  }
}

TEST_F(SignatureCheckTest, PresenceProbeWithoutFlagIsFatal) {
  EXPECT_DEATH(
      {
        bool ignored =
            HasAuthenticodeSignatureDirectory(Fixture(L"plain.exe"), nullptr);
        (void)ignored;
      },
      "");
}

}  // namespace
}  // namespace installer
