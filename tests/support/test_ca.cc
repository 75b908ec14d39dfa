// tests/support/test_ca.cc - certificate generation with the OpenSSL 3 API.
#include "tests/support/test_ca.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Takes the oldest entry off OpenSSL's error queue for this thread; "unknown error" remains when
// the queue is empty.
Error OpensslError(std::string_view what) {
  char buf[256] = "unknown error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, buf, sizeof buf);
  return Error{std::string(what) + ": " + buf};
}

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Builds the extension from OpenSSL's configuration syntax. The context names the subject and
// issuer certificates because values such as "hash" and "keyid:always" are computed from them.
// X509_add_ext stores a copy, so ext is freed whether or not adding it worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key`, signed by `issuer_key`; `issuer` null means self-signed.
Result<CertPtr> MakeCert(EVP_PKEY* key, std::string_view common_name, X509* issuer, EVP_PKEY* issuer_key,
                         long serial, const char* alt_names) {
  CertPtr cert(X509_new(), X509_free);
  if (!cert) return OpensslError("X509_new");
  // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // An hour of slack on each side keeps clock skew between test processes harmless.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("repofeed tests"), -1, -1, 0);
  const std::string cn(common_name);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  // A self-signed certificate is its own issuer, so its subject name has to be complete before it
  // is copied into the issuer field.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // "hash" is computed from the public key, so the key must already be set. A root needs this
  // identifier because the certificates it signs copy it as their authority key identifier.
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // The root may sign certificates and takes no alternative names, so alt_names may be null here.
  // Server certificates cannot sign others and need alt_names, which clients check against the
  // host they asked for.
  if (issuer == nullptr) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, alt_names);
  }
  if (!ok) return OpensslError("certificate extension");
  // Signing comes last because the signature covers every field and extension set above; a later
  // change would invalidate it.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return OpensslError("X509_sign");
  return cert;
}

// Writes cert when it is given, otherwise key, unencrypted.
std::optional<Error> WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return Error{"open " + path};
  const bool ok = cert ? PEM_write_X509(f, cert) == 1
                       : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose is called first so that the file is closed even after a failed write, and so that
  // errors in flushing the buffer are noticed too.
  if (std::fclose(f) != 0 || !ok) return Error{"write " + path};
  return std::nullopt;
}

}  // namespace

// Makes all keys and certificates in memory before writing any of them, with serial numbers 1 to 3
// under one root. dir must exist and the slug directory must not, since mkdir fails on an existing
// one; each slug works once per dir.
Result<TestCa> CreateTestCa(const std::string& dir, std::string_view slug, std::string_view common_name) {
  const std::string base = dir + "/" + std::string(slug);
  const std::string trust = base + "/trust";
  if (mkdir(base.c_str(), 0755) != 0 || mkdir(trust.c_str(), 0755) != 0) {
    return Error{"mkdir " + trust};
  }
  KeyPtr ca_key = NewKey(), server_key = NewKey(), wrong_key = NewKey();
  if (!ca_key || !server_key || !wrong_key) return OpensslError("EVP_EC_gen");
  Result<CertPtr> ca = MakeCert(ca_key.get(), common_name, nullptr, ca_key.get(), 1, nullptr);
  if (!ca.Ok()) return ca.error;
  Result<CertPtr> server =
      MakeCert(server_key.get(), "127.0.0.1", ca->get(), ca_key.get(), 2, "IP:127.0.0.1,DNS:localhost");
  if (!server.Ok()) return server.error;
  Result<CertPtr> wrong =
      MakeCert(wrong_key.get(), "wrong-name.invalid", ca->get(), ca_key.get(), 3, "DNS:wrong-name.invalid");
  if (!wrong.Ok()) return wrong.error;

  TestCa out;
  out.ca_cert_path = base + "/ca.pem";
  out.server_cert_path = base + "/server.pem";
  out.server_key_path = base + "/server.key";
  out.wrong_name_cert_path = base + "/wrong-name.pem";
  out.wrong_name_key_path = base + "/wrong-name.key";
  out.trust_dir = trust;
  char hash_name[32];
  // OpenSSL finds a root in a directory by its subject hash, as eight hex digits plus ".0": a hash
  // of 0x1a2b gives "00001a2b.0". The suffix counts up for roots sharing a hash, and there is only
  // one here.
  std::snprintf(hash_name, sizeof hash_name, "%08lx.0", X509_subject_name_hash(ca->get()));
  // The bundle file and the hashed link both exist so that the trust directory works
  // whichever of the two the TLS library consults.
  for (const auto& [path, cert] :
       {std::pair{out.ca_cert_path, ca->get()}, std::pair{trust + "/ca-certificates.crt", ca->get()},
        std::pair{trust + "/" + hash_name, ca->get()}, std::pair{out.server_cert_path, server->get()},
        std::pair{out.wrong_name_cert_path, wrong->get()}}) {
    if (auto err = WritePem(path, cert, nullptr)) return *err;
  }
  if (auto err = WritePem(out.server_key_path, nullptr, server_key.get())) return *err;
  if (auto err = WritePem(out.wrong_name_key_path, nullptr, wrong_key.get())) return *err;
  return out;
}
