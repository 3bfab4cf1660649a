/*
 * Checks that a Windows executable carries an Authenticode signature by the signer that the
 * branding names. VerifyFileSignature first lets WinVerifyTrust judge the file, then extracts the
 * embedded PKCS #7 message and passes it to CheckSignerName, which searches the message's signers
 * and the signatures nested in them. A primary signer counts by its name alone, so the trust check
 * has to come first; a nested one must also pass VerifyNestedSigner. The nested checks of one
 * search share a SignedFile, which hashes the image at most once, and use a chain policy that
 * tests can replace.
 */
#include "desktop/windows/installer/package_fetcher/signature_check.h"

#include <windows.h>

#include <softpub.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/files/memory_mapped_file.h"
#include "base/logging.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/pe_image_header.h"
#include "base/win/scoped_crypt.h"
#include "base/win/windows_version.h"
#include "crypto/secure_hash.h"
#include "crypto/sha2.h"
#include "desktop/windows/installer/branding.h"
#include "desktop/windows/installer/service/security_util.h"

namespace installer {

namespace {

// The unauthenticated attribute that holds a nested signature.
const char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";
// The authenticated attribute with the digest of the signed content.
const char kMessageDigestOid[] = "1.2.840.113549.1.9.4";
// Demanded both for the signer's digest and for the image digest, because each is compared with a
// SHA-256 hash computed here.
const char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";

// Offsets in the PE headers, from the PE signature and from the start of
// the optional header.
const uint64_t kOptionalHeaderOffset = 24;  // "PE\0\0" and the COFF header.
// The sum of the offsets below: 24 for the optional header, 112 for the PE32+ directory, 4 * 8 for
// the entries before the security entry and 4 for its offset field give 172, which is 0xAC.
const uint64_t kSecuritySizeOffset = 0xAC;  // PE32+ certificate table size.
const uint64_t kCheckSumOffset = 64;
// PE32+ widens the four stack and heap sizes from 4 to 8 bytes, which moves the directory 16 bytes
// further: 96 + 16 = 112. The checksum lies before those fields, so one offset serves both
// formats.
const uint64_t kPe32DataDirectoryOffset = 96;
const uint64_t kPe32PlusDataDirectoryOffset = 112;
const uint64_t kDataDirectoryEntrySize = 8;

// WINTRUST_SIGNATURE_SETTINGS and the WINTRUST_DATA field that points to it,
// as Windows 8 added them; the toolchain's headers predate both.
struct SignatureSettings {
  DWORD cbStruct;
  // Which signature to verify: 0 is the primary one, and nested ones count from 1 as SearchSigners
  // numbers them.
  DWORD dwIndex;
  DWORD dwFlags;
  DWORD cSecondarySigs;
  DWORD dwVerifiedSigIndex;
  void* pCryptoPolicy;
};
const DWORD kVerifySpecificSignature = 0x1;  // WSS_VERIFY_SPECIFIC

// Passed to WinVerifyTrust in place of a plain WINTRUST_DATA; the cbStruct inside |data| tells the
// system whether the extra pointer is there.
struct TrustDataWithSettings {
  WINTRUST_DATA data;
  SignatureSettings* pSignatureSettings;
};
static_assert(offsetof(TrustDataWithSettings, pSignatureSettings) ==
                  sizeof(WINTRUST_DATA),
              "pSignatureSettings follows the older fields");

// Null means the Authenticode policy. The pointer is not owned, so whoever installs a policy must
// keep it alive while it is set.
std::atomic<SignerChainPolicy*> g_chain_policy_for_testing{nullptr};

// The Authenticode chain policy on the chain that the system builds, with
// no revocation checks, like the primary signature's check.
class AuthenticodeChainPolicy : public SignerChainPolicy {
 public:
  // Returns 0 when the chain is accepted, else an error code. |store| supplies further
  // certificates, such as intermediates that came with the signature, for building the chain.
  DWORD CheckChain(PCCERT_CONTEXT signer, HCERTSTORE store) override {
    CERT_CHAIN_PARA chain_para = {};
    chain_para.cbSize = sizeof(chain_para);
    PCCERT_CHAIN_CONTEXT chain_context = nullptr;
    if (!::CertGetCertificateChain(nullptr, signer, nullptr, store, &chain_para,
                                   0, nullptr, &chain_context)) {
      return ErrorOr(::GetLastError(), CERT_E_CHAINING);
    }
    base::win::ScopedCertChain chain(chain_context);
    CERT_CHAIN_POLICY_PARA policy_para = {};
    policy_para.cbSize = sizeof(policy_para);
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof(status);
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE,
                                            chain.get(), &policy_para,
                                            &status)) {
      return ErrorOr(::GetLastError(), CERT_E_CHAINING);
    }
    // The call's success only says that the policy could be evaluated; the verdict itself is in
    // the status.
    return status.dwError;
  }

 private:
  // A failed call that sets no error must still fail.
  static DWORD ErrorOr(DWORD error, HRESULT fallback) {
    // With |error| 0 the fallback is returned, since a plain 0 would read as an accepted chain in
    // VerifyNestedSigner.
    return error ? error : static_cast<DWORD>(fallback);
  }
};

// WinVerifyTrust's generic Authenticode verification of |path| without UI
// or revocation checks; with |settings|, of the signature they select.
LONG VerifyTrust(const base::FilePath& path, SignatureSettings* settings) {
  // Borrows the path's characters, so |path| has to outlive the call below.
  WINTRUST_FILE_INFO file_info = {};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.value().c_str();
  TrustDataWithSettings trust = {};
  // Without settings the older, shorter size is given, so that systems from before Windows 8 get
  // the structure they know and the trailing pointer is not part of it.
  trust.data.cbStruct = settings ? sizeof(trust) : sizeof(trust.data);
  trust.data.dwUIChoice = WTD_UI_NONE;
  trust.data.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.data.dwUnionChoice = WTD_CHOICE_FILE;
  trust.data.pFile = &file_info;
  // No state is kept between calls, so no second call is needed to release any.
  trust.data.dwStateAction = WTD_STATEACTION_IGNORE;
  trust.pSignatureSettings = settings;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // Zero is the one result that means success; the callers treat every other value as a refusal.
  return ::WinVerifyTrust(nullptr, &action, &trust.data);
}

// The parameter |type| of |message| (index |index|) into |buffer|, whose
// storage is aligned for any of the structures the parameters hold.
bool GetMessageParam(HCRYPTMSG message,
                     DWORD type,
                     DWORD index,
                     std::vector<uint8_t>* buffer) {
  DWORD size = 0;
  // The first call, with no buffer, only asks for the size. A parameter of size 0 is a success
  // with an empty buffer, so callers that need content must check for it.
  if (!::CryptMsgGetParam(message, type, index, nullptr, &size))
    return false;
  buffer->assign(size, 0);
  if (size && !::CryptMsgGetParam(message, type, index, buffer->data(), &size))
    return false;
  // The second call may report fewer bytes than the first. Shrinking a vector does not reallocate
  // it, so pointers inside the returned structure that point into the same buffer stay valid.
  buffer->resize(size);
  return true;
}

// The signer count of |message|; 0 when it cannot be read.
DWORD GetSignerCount(HCRYPTMSG message) {
  DWORD count = 0;
  DWORD size = sizeof(count);
  // A count of 0 keeps the callers' loops from running, so an unreadable message ends as "signer
  // not found".
  if (!::CryptMsgGetParam(message, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size))
    return 0;
  return count;
}

// Signer |index| of |message|, kept in |buffer|; null when it cannot be read.
const CMSG_SIGNER_INFO* GetSignerInfo(HCRYPTMSG message,
                                      DWORD index,
                                      std::vector<uint8_t>* buffer) {
  // The result and the names, attributes and blobs it refers to live in |buffer|, which must stay
  // alive and unchanged while they are used. The size test comes before the cast so that the fixed
  // part of the structure is complete.
  if (!GetMessageParam(message, CMSG_SIGNER_INFO_PARAM, index, buffer) ||
      buffer->size() < sizeof(CMSG_SIGNER_INFO)) {
    return nullptr;
  }
  return reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer->data());
}

// Returns the first attribute with this OID, or null. The pointer leads into the signer's buffer
// and is not owned by the caller.
const CRYPT_ATTRIBUTE* FindAttribute(const CRYPT_ATTRIBUTES& attributes,
                                     const char* oid) {
  for (DWORD i = 0; i < attributes.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
    if (attribute.pszObjId && strcmp(attribute.pszObjId, oid) == 0)
      return &attribute;
  }
  return nullptr;
}

// The certificate of the signer that |info| describes.
base::win::ScopedCertContext FindSignerCertificate(
    HCERTSTORE store,
    DWORD encoding,
    const CMSG_SIGNER_INFO& info) {
  // A certificate is identified by issuer and serial number together, the two fields this kind of
  // search compares. The blobs are borrowed from |info|; the result is null when the store has no
  // match.
  CERT_INFO id = {};
  id.Issuer = info.Issuer;
  id.SerialNumber = info.SerialNumber;
  return base::win::ScopedCertContext(::CertFindCertificateInStore(
      store, encoding, 0, CERT_FIND_SUBJECT_CERT, &id, nullptr));
}

base::string16 GetDisplayName(PCCERT_CONTEXT certificate) {
  // The length includes the terminating null, so 1 means that there is no name. A name of five
  // characters gives 6: the string is made with 6, filled, and cut back to 5, since a kept null
  // would make the comparison with the expected name fail.
  const DWORD length = ::CertGetNameStringW(
      certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (length <= 1)
    return base::string16();
  base::string16 name(length, L'\0');
  ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                       &name[0], length);
  name.resize(length - 1);
  return name;
}

// The contents octets of the DER element at the start of the |size| bytes
// at |der|: PKCS #7 digests the signed content without its tag and length.
bool GetDerContents(const uint8_t* der,
                    size_t size,
                    const uint8_t** contents,
                    size_t* length) {
  // The low five bits all set announce a tag of several bytes, which this reader does not take.
  if (size < 2 || (der[0] & 0x1F) == 0x1F)
    return false;
  size_t header = 2;
  size_t value_length = der[1];
  if (value_length & 0x80) {
    // In the long form the low seven bits count the length octets that follow. For 30 82 01 05
    // that is 2, the value becomes 0x0105 = 261, and the contents start at offset 4. A count of 0
    // is the indefinite form and is refused; more than 4 octets could overflow a 32-bit size_t.
    const size_t octets = value_length & 0x7F;
    if (octets == 0 || octets > 4 || size - 2 < octets)
      return false;
    value_length = 0;
    for (size_t i = 0; i < octets; ++i)
      value_length = (value_length << 8) | der[2 + i];
    header += octets;
  }
  // The header is known to fit by now, so the subtraction cannot wrap, whereas adding the two
  // lengths could.
  if (size - header < value_length)
    return false;
  *contents = der + header;
  *length = value_length;
  return true;
}

// The signed file as the nested signatures must match it: its path, and its
// image digest, computed when a nested signature first asks for it.
class SignedFile {
 public:
  explicit SignedFile(const base::FilePath& path) : path_(path) {}

  const base::FilePath& path() const { return path_; }

  // Empty when the file cannot be mapped or is no well-formed image.
  const std::string& GetImageSha256() {
    if (!digest_computed_) {
      // Set before the attempt, so a file that cannot be hashed is not tried again: the empty
      // digest stays, and VerifyNestedSigner refuses it each time.
      digest_computed_ = true;
      base::MemoryMappedFile mapped;
      if (mapped.Initialize(path_))
        digest_ =
            internal::ComputePeImageSha256(mapped.data(), mapped.length());
    }
    return digest_;
  }

 private:
  const base::FilePath path_;
  bool digest_computed_ = false;
  std::string digest_;

  DISALLOW_COPY_AND_ASSIGN(SignedFile);
};

// Whether signer |signer_index| of the nested signature |message| (the
// signature with index |signature_index| of |file|, certificates in
// |store|), whose certificate is |certificate|, really signed |file|.
// Logs why not.
bool VerifyNestedSigner(HCERTSTORE store,
                        HCRYPTMSG message,
                        DWORD signer_index,
                        const CMSG_SIGNER_INFO& info,
                        PCCERT_CONTEXT certificate,
                        DWORD signature_index,
                        SignedFile* file) {
  const std::string where =
      "Nested signature " + std::to_string(signature_index) + ": ";
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify = {};
  verify.cbSize = sizeof(verify);
  verify.dwSignerIndex = signer_index;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(certificate);
  // Shows that the key in |certificate| made this signature. Whose key it is and which file was
  // signed are settled by the steps below.
  if (!::CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify)) {
    PLOG(WARNING) << where << "the signature does not verify";
    return false;
  }
  if (!info.HashAlgorithm.pszObjId ||
      strcmp(info.HashAlgorithm.pszObjId, kSha256Oid) != 0) {
    LOG(WARNING) << where << "digest algorithm not accepted";
    return false;
  }

  // The signed content must be an Authenticode statement about a PE image,
  // and the signature must cover exactly this content: the authenticated
  // message digest is checked here rather than trusted to the verification
  // above.
  std::vector<uint8_t> content_type;
  std::vector<uint8_t> content;
  // The type arrives as a string in a byte buffer. Testing for the final null before strcmp keeps
  // the comparison inside the buffer.
  if (!GetMessageParam(message, CMSG_INNER_CONTENT_TYPE_PARAM, 0,
                       &content_type) ||
      content_type.empty() || content_type.back() != 0 ||
      strcmp(reinterpret_cast<const char*>(content_type.data()),
             SPC_INDIRECT_DATA_OBJID) != 0 ||
      !GetMessageParam(message, CMSG_CONTENT_PARAM, 0, &content)) {
    LOG(WARNING) << where << "no Authenticode content";
    return false;
  }
  const CRYPT_ATTRIBUTE* digest_attribute =
      FindAttribute(info.AuthAttrs, kMessageDigestOid);
  const uint8_t* contents = nullptr;
  size_t contents_length = 0;
  void* decoded_digest = nullptr;
  DWORD decoded_size = 0;
  // Exactly one value is required, so that there is no doubt about which digest is meant. The
  // order matters: the attribute must be known to exist and to have a value before rgValue[0] is
  // read.
  if (!digest_attribute || digest_attribute->cValue != 1 ||
      !GetDerContents(content.data(), content.size(), &contents,
                      &contents_length) ||
      !::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OCTET_STRING,
                             digest_attribute->rgValue[0].pbData,
                             digest_attribute->rgValue[0].cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded_digest,
                             &decoded_size)) {
    LOG(WARNING) << where << "no message digest";
    return false;
  }
  // The decoder allocated this memory for the caller to free. |message_digest| points into it, so
  // the holder has to live as long as the comparison.
  ScopedLocalMemory message_digest_memory(decoded_digest);
  const CRYPT_DATA_BLOB& message_digest =
      *static_cast<const CRYPT_DATA_BLOB*>(decoded_digest);
  const std::string content_digest = crypto::SHA256HashString(base::StringPiece(
      reinterpret_cast<const char*>(contents), contents_length));
  // The sizes are compared first, because memcmp reads a full 32 bytes from both sides.
  if (message_digest.cbData != content_digest.size() ||
      memcmp(message_digest.pbData, content_digest.data(),
             content_digest.size()) != 0) {
    LOG(WARNING) << where << "the message digest does not match the content";
    return false;
  }

  void* decoded_content = nullptr;
  DWORD decoded_content_size = 0;
  // This decodes the same bytes whose digest was just matched, so the image digest read from them
  // is covered by the signature.
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                             SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(),
                             static_cast<DWORD>(content.size()),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded_content,
                             &decoded_content_size)) {
    PLOG(WARNING) << where << "the Authenticode content cannot be decoded";
    return false;
  }
  ScopedLocalMemory indirect_data_memory(decoded_content);
  const SPC_INDIRECT_DATA_CONTENT& indirect_data =
      *static_cast<const SPC_INDIRECT_DATA_CONTENT*>(decoded_content);
  if (!indirect_data.Data.pszObjId ||
      strcmp(indirect_data.Data.pszObjId, SPC_PE_IMAGE_DATA_OBJID) != 0 ||
      !indirect_data.DigestAlgorithm.pszObjId ||
      strcmp(indirect_data.DigestAlgorithm.pszObjId, kSha256Oid) != 0) {
    LOG(WARNING) << where << "not a SHA-256 digest of a PE image";
    return false;
  }
  const std::string& image_digest = file->GetImageSha256();
  // The link to the file: a genuine signature copied from another program passes the steps above
  // but carries that program's image digest. An empty digest means that the file could not be
  // hashed, which counts as a mismatch.
  if (image_digest.empty() ||
      indirect_data.Digest.cbData != image_digest.size() ||
      memcmp(indirect_data.Digest.pbData, image_digest.data(),
             image_digest.size()) != 0) {
    LOG(WARNING) << where << "signs another file";
    return false;
  }

  // The certificates in |store| come with the signature itself, so a matching name proves nothing
  // until the chain policy accepts the certificate.
  const DWORD chain_error =
      GetSignerChainPolicy()->CheckChain(certificate, store);
  if (chain_error) {
    LOG(WARNING) << where << "certificate chain refused: 0x" << std::hex
                 << chain_error;
    return false;
  }

  // Windows 8 and later verify a chosen signature themselves; that check is
  // added to the ones above, never put in their place.
  if (base::win::GetVersion() >= base::win::VERSION_WIN8) {
    SignatureSettings settings = {};
    settings.cbStruct = sizeof(settings);
    settings.dwIndex = signature_index;
    settings.dwFlags = kVerifySpecificSignature;
    const LONG trust = VerifyTrust(file->path(), &settings);
    if (trust != 0) {
      LOG(WARNING) << where << "WinVerifyTrust: 0x" << std::hex << trust;
      return false;
    }
  }
  return true;
}

// Whether the nested signature held in |value| (signature index
// |signature_index| of |file|) has the expected signer and was verified.
bool CheckNestedSignature(const CRYPT_ATTR_BLOB& value,
                          DWORD encoding,
                          const base::string16& expected,
                          DWORD signature_index,
                          SignedFile* file) {
  // Copies only the pointer and the size; the bytes stay in the signer buffer of SearchSigners,
  // which outlives this call.
  CERT_BLOB blob = value;
  HCERTSTORE store_handle = nullptr;
  HCRYPTMSG message_handle = nullptr;
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob,
                          CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr,
                          nullptr, &store_handle, &message_handle, nullptr)) {
    // A value that does not parse as a signed PKCS #7 message is passed over without a log entry,
    // and the search goes on.
    return false;
  }
  base::win::ScopedCertStore store(store_handle);
  base::win::ScopedCryptMsg message(message_handle);
  const DWORD count = GetSignerCount(message.get());
  for (DWORD i = 0; i < count; ++i) {
    std::vector<uint8_t> buffer;
    const CMSG_SIGNER_INFO* signer = GetSignerInfo(message.get(), i, &buffer);
    if (!signer)
      continue;
    const CMSG_SIGNER_INFO& info = *signer;
    base::win::ScopedCertContext certificate =
        FindSignerCertificate(store.get(), encoding, info);
    // The name is compared first, so the costly verification and its warnings are limited to
    // signatures that claim the expected signer.
    if (certificate && GetDisplayName(certificate.get()) == expected &&
        VerifyNestedSigner(store.get(), message.get(), i, info,
                           certificate.get(), signature_index, file)) {
      return true;
    }
  }
  return false;
}

// The signer-name search. With |file|, nested signatures of the message's
// signers are searched too and count once verified against |file|; nested
// signatures inside nested ones are not searched.
bool SearchSigners(HCERTSTORE store,
                   HCRYPTMSG message,
                   DWORD encoding,
                   const base::string16& expected,
                   SignedFile* file) {
  // Primary signers are accepted on their names, without any cryptographic check here, so the
  // caller must have verified the primary signature before.
  const DWORD count = GetSignerCount(message);
  // Nested signatures are numbered from 1 in the order of their values; the
  // primary signature is 0.
  DWORD nested_seen = 0;
  for (DWORD i = 0; i < count; ++i) {
    std::vector<uint8_t> buffer;
    const CMSG_SIGNER_INFO* signer = GetSignerInfo(message, i, &buffer);
    if (!signer)
      continue;
    const CMSG_SIGNER_INFO& info = *signer;
    base::win::ScopedCertContext certificate =
        FindSignerCertificate(store, encoding, info);
    if (certificate && GetDisplayName(certificate.get()) == expected)
      return true;
    if (!file)
      continue;
    for (DWORD a = 0; a < info.UnauthAttrs.cAttr; ++a) {
      const CRYPT_ATTRIBUTE& attribute = info.UnauthAttrs.rgAttr[a];
      if (!attribute.pszObjId ||
          strcmp(attribute.pszObjId, kNestedSignatureOid) != 0 ||
          attribute.cValue == 0) {
        continue;
      }
      // The numbers must agree with those WinVerifyTrust uses, as VerifyNestedSigner passes them
      // on. An attribute with two values takes up two numbers: if it starts at 1, the next
      // attribute starts at 3.
      const DWORD signature_index = nested_seen + 1;
      nested_seen += attribute.cValue;
      if (CheckNestedSignature(attribute.rgValue[0], encoding, expected,
                               signature_index, file)) {
        return true;
      }
    }
  }
  return false;
}

base::string16 GetExpectedSigner() {
  return base::UTF8ToWide(Branding::GetInstance()->GetExpectedSigner());
}

}  // namespace

namespace internal {

// Hashes the image without the three parts that signing changes: the checksum, the security
// directory entry and the certificate table. The digest is therefore the same before and after a
// signature is embedded. An image it cannot parse gives an empty string.
std::string ComputePeImageSha256(const uint8_t* data, size_t length) {
  uint32_t pe_offset = 0;
  uint16_t machine = 0;
  if (!base::win::ReadPeHeader(data, length, &pe_offset, &machine))
    return std::string();
  const uint64_t optional_header = uint64_t{pe_offset} + kOptionalHeaderOffset;
  uint16_t magic = 0;
  if (!base::win::ReadImageValue(data, length, optional_header, &magic))
    return std::string();
  uint64_t directory = 0;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    directory = optional_header + kPe32PlusDataDirectoryOffset;
  else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    directory = optional_header + kPe32DataDirectoryOffset;
  else
    return std::string();
  // NumberOfRvaAndSizes precedes the directory.
  uint32_t entries = 0;
  // The image may declare fewer directory entries than usual; with 4 or fewer the security entry,
  // index 4, does not exist.
  if (!base::win::ReadImageValue(data, length, directory - 4, &entries) ||
      entries <= IMAGE_DIRECTORY_ENTRY_SECURITY) {
    return std::string();
  }
  const uint64_t checksum = optional_header + kCheckSumOffset;
  // With the PE header at 0x80, a PE32+ image has its optional header at 152, the checksum at 216
  // and the security entry at 264 + 32 = 296. Hashed are then the bytes 0 to 215, 220 to 295, and
  // those from 304 up to the certificate table.
  const uint64_t security_entry =
      directory + IMAGE_DIRECTORY_ENTRY_SECURITY * kDataDirectoryEntrySize;
  uint32_t table_offset = 0;
  uint32_t table_size = 0;
  if (!base::win::ReadImageValue(data, length, security_entry, &table_offset) ||
      !base::win::ReadImageValue(data, length, security_entry + 4,
                                 &table_size)) {
    return std::string();
  }
  // Without a table both bounds are the end of the file, so the third update below covers the rest
  // and the last one adds nothing.
  uint64_t table_start = length;
  uint64_t table_end = length;
  if (table_size) {
    // Unlike the other directory entries, this one holds a file offset rather than a virtual
    // address, so it can be used directly. The sum is made in 64 bits, where two 32-bit values
    // cannot overflow.
    table_start = table_offset;
    table_end = table_start + table_size;
    // A table that began before the end of its own entry would make the length of the third update
    // wrap around.
    if (table_start < security_entry + kDataDirectoryEntrySize ||
        table_end > length) {
      return std::string();
    }
  }
  std::unique_ptr<crypto::SecureHash> hash(
      crypto::SecureHash::Create(crypto::SecureHash::SHA256));
  hash->Update(data, checksum);
  hash->Update(data + checksum + 4, security_entry - (checksum + 4));
  hash->Update(data + security_entry + kDataDirectoryEntrySize,
               table_start - (security_entry + kDataDirectoryEntrySize));
  // Bytes behind the table count too, so data appended there changes the digest.
  hash->Update(data + table_end, length - table_end);
  std::string digest(crypto::kSHA256Length, '\0');
  hash->Finish(&digest[0], digest.size());
  return digest;
}

}  // namespace internal

// The return value says whether the headers could be read; the answer is in |has_signature|, which
// is left untouched on failure. It tells only that a table is declared, not that a signature in it
// is valid.
bool HasAuthenticodeSignatureDirectory(const base::FilePath& path,
                                       bool* has_signature) {
  CHECK(has_signature);
  base::MemoryMappedFile mapped;
  if (!mapped.Initialize(path))
    return false;
  uint32_t pe_offset = 0;
  uint16_t machine = 0;
  uint32_t table_size = 0;
  if (!base::win::ReadPeHeader(mapped.data(), mapped.length(), &pe_offset,
                               &machine) ||
      !base::win::ReadImageValue(mapped.data(), mapped.length(),
                                 pe_offset + kSecuritySizeOffset,
                                 &table_size)) {
    return false;
  }
  *has_signature = table_size != 0;
  return true;
}

bool VerifyFileSignature(const base::FilePath& path) {
  // Must come before the name search, which takes the primary signer's name at its word.
  const LONG trust = VerifyTrust(path, nullptr);
  if (trust != 0) {
    LOG(ERROR) << "WinVerifyTrust failed: 0x" << std::hex << trust;
    return false;
  }
  DWORD encoding = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  // Asks only for a signature embedded in the file. The encoding it reports is needed later to
  // look up the signers' certificates in the store.
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.value().c_str(),
                          CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, nullptr,
                          nullptr, &store, &message, nullptr)) {
    PLOG(ERROR) << "CryptQueryObject failed";
    return false;
  }
  // Hands over both handles; CheckSignerName closes them whatever the result, so they must not be
  // closed here.
  return CheckSignerName(store, message, encoding, path);
}

// Takes ownership of both handles. Without a file there is nothing to hold a nested signature
// against, so only the message's own signers are searched.
bool CheckSignerName(HCERTSTORE store, HCRYPTMSG message, DWORD encoding) {
  base::win::ScopedCertStore owned_store(store);
  base::win::ScopedCryptMsg owned_message(message);
  return SearchSigners(store, message, encoding, GetExpectedSigner(),
                       /*file=*/nullptr);
}

bool CheckSignerName(HCERTSTORE store,
                     HCRYPTMSG message,
                     DWORD encoding,
                     const base::FilePath& file) {
  base::win::ScopedCertStore owned_store(store);
  base::win::ScopedCryptMsg owned_message(message);
  // Lives for the whole search, so several nested signatures share one computed digest.
  SignedFile signed_file(file);
  return SearchSigners(store, message, encoding, GetExpectedSigner(),
                       &signed_file);
}

SignerChainPolicy* GetSignerChainPolicy() {
  // Created on first use and never deleted, so the returned pointer stays valid until the process
  // ends.
  static AuthenticodeChainPolicy* const authenticode_policy =
      new AuthenticodeChainPolicy();
  SignerChainPolicy* policy = g_chain_policy_for_testing.load();
  return policy ? policy : authenticode_policy;
}

// Installs |policy| and remembers the one it replaces in a single step. Null brings back the
// Authenticode policy for the scope.
ScopedSignerChainPolicyForTesting::ScopedSignerChainPolicyForTesting(
    SignerChainPolicy* policy)
    : previous_(g_chain_policy_for_testing.exchange(policy)) {}

ScopedSignerChainPolicyForTesting::~ScopedSignerChainPolicyForTesting() {
  // Scopes may nest but must end in reverse order: with A set and then B, the end of B restores A,
  // and the end of A restores what was there before.
  g_chain_policy_for_testing.store(previous_);
}

}  // namespace installer
