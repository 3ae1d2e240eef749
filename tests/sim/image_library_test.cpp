// SPDX-License-Identifier: Apache-2.0
#include "sim/image_library.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/fixture.h"
#include "util/handles.h"

namespace {

using fips::UniquePtr;
namespace image = sim::image;

// Checks how the image library signs, splits and verifies files, with OpenSSL's EVP calls as the
// reference. Two RSA keys are generated on first use and cached for the whole run, so key 1 can
// play the wrong signer. Upgrade tests follow one order: make_upgrade writes a body and appends a
// trailer, strip copies that trailer to the scratch file and yields the body length, and
// check_upgrade needs image, scratch file and length to belong together. The result codes keep
// "does not verify" apart from "could not be read".
RSA *test_key(int which) {
  static std::map<int, UniquePtr<RSA>> keys;
  UniquePtr<RSA> &key = keys[which];
  if (!key) {
    key.reset(RSA_new());
    UniquePtr<BIGNUM> e(BN_new());
    BN_set_word(e.get(), RSA_F4);
    // A failed generation empties the slot again, so the caller gets null and a later call makes a
    // new attempt.
    if (RSA_generate_key_ex(key.get(), 2048, e.get(), nullptr) != 1) key.reset();
  }
  return key.get();
}

UniquePtr<EVP_PKEY> as_pkey(RSA *rsa) {
  UniquePtr<EVP_PKEY> pkey(EVP_PKEY_new());
  // EVP_PKEY_assign_RSA takes over a reference without adding one. Without this extra count,
  // freeing the returned EVP_PKEY would also free the key still cached in test_key.
  RSA_up_ref(rsa);
  EVP_PKEY_assign_RSA(pkey.get(), rsa);
  return pkey;
}

// RSA-SHA256 with PKCS#1 v1.5 padding through the EVP interface: the scheme as OpenSSL
// itself makes and checks it, apart from the code under test.
std::string evp_sign(const std::string &data, RSA *rsa) {
  UniquePtr<EVP_PKEY> pkey = as_pkey(rsa);
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // A 2048-bit key gives a 256-byte signature. The size goes in as the room available and comes
  // back as the length written, to which the string is then trimmed.
  std::string signature(256, '\0');
  std::size_t size = signature.size();
  EVP_PKEY_CTX *pctx = nullptr;
  // The init call fills pctx, so the padding can only be set after it; the context belongs to ctx
  // and is not freed here. A failure at any step returns an empty signature.
  if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                     reinterpret_cast<const unsigned char *>(data.data()), data.size()) != 1)
    return {};
  signature.resize(size);
  return signature;
}

// The counterpart of evp_sign. A setup step that fails also gives false, so true means that the
// signature really was checked and matched.
bool evp_verify(const std::string &data, const std::string &signature, RSA *rsa) {
  UniquePtr<EVP_PKEY> pkey = as_pkey(rsa);
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  return EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, pkey.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char *>(data.data()),
                          data.size()) == 1;
}

// Repeatable content without a random source: byte 0 is 7, byte 1 is 38 and byte 8 is 255 % 251 =
// 4. The pattern repeats every 251 bytes, so blocks of a power-of-two size differ from their
// neighbours, and a block skipped or read twice changes the digest.
std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + 7) % 251);
  return body;
}

class ImageLibraryTest : public FipsTest {
 protected:
  void SetUp() override {
    FipsTest::SetUp();
    // Asserted before each test, so a null key in a test is there on purpose and not the result of
    // a failed generation.
    ASSERT_NE(test_key(0), nullptr);
    ASSERT_NE(test_key(1), nullptr);
  }
  std::string file(const char *name) const { return at(std::string("/data/") + name); }

  // An upgrade image: `body` with a trailer of `version` signed by `key`.
  std::string make_upgrade(const std::string &body, std::uint32_t version, RSA *key) {
    // append_trailer extends the file in place, so the bare body has to be written first. Every
    // call reuses upgrade.out and replaces the image made before it.
    write_file(file("upgrade.out"), body);
    std::string error;
    EXPECT_TRUE(image::append_trailer(file("upgrade.out"), version, key, error)) << error;
    return file("upgrade.out");
  }

  // Writes the trailer to the same scratch path that the tests later hand to check_upgrade.
  int strip(const std::string &path, int &length) {
    return image::strip_trailer(path.c_str(), scratch().c_str(), &length);
  }
  std::string scratch() const { return at("/data/trailer.dat"); }
};

// Goes both ways: OpenSSL verifies what sign_file made, and check_file accepts what OpenSSL
// signed. A mistake shared by sign_file and check_file would pass a plain round trip, but not
// this.
TEST_F(ImageLibraryTest, SignatureFilesAreRsaSha256AsOpenSslMakesThem) {
  const std::string data = body_of(5000);
  write_file(file("rootfs.gz"), data);

  std::string error;
  ASSERT_TRUE(image::sign_file(file("rootfs.gz"), file("rootfs.gz.chk"), test_key(0), error)) << error;
  EXPECT_TRUE(evp_verify(data, read_file(file("rootfs.gz.chk")), test_key(0)));

  write_file(file("vmlinuz"), data);
  write_file(file("vmlinuz.chk"), evp_sign(data, test_key(0)));
  EXPECT_EQ(image::check_file(file("vmlinuz").c_str(), file("vmlinuz.chk").c_str(), test_key(0)), 0);
}

// A failure made on purpose: the check sees the middle byte flipped (an empty file as
// one byte), across block edges too, and the file is only read.
TEST_F(ImageLibraryTest, ChangedViewFailsTheCheckAndLeavesTheFile) {
  for (std::size_t size : {0, 1, 2, 8191, 16384, 16385, 20000}) {
    const std::string data = body_of(size);
    std::string viewed = size == 0 ? std::string(1, '\x01') : data;
    // Integer division picks the byte: index 1 for size 2, index 8192 for both 16384 and 16385.
    if (size != 0) viewed[size / 2] = static_cast<char>(viewed[size / 2] ^ 0x01);
    write_file(file("rootfs.gz"), data);
    write_file(file("rootfs.gz.chk"), evp_sign(data, test_key(0)));
    // The last argument turns on the changed view. The same pair of files has to fail with it and
    // pass without it.
    EXPECT_EQ(image::check_file(file("rootfs.gz").c_str(), file("rootfs.gz.chk").c_str(), test_key(0), true),
              1)
        << size;
    EXPECT_EQ(image::check_file(file("rootfs.gz").c_str(), file("rootfs.gz.chk").c_str(), test_key(0)), 0)
        << size;
    // Signing the expected view makes the changed check pass, which pins down exactly which byte
    // was altered; a check that merely always failed would not get through here.
    write_file(file("rootfs.gz.chk"), evp_sign(viewed, test_key(0)));
    EXPECT_EQ(image::check_file(file("rootfs.gz").c_str(), file("rootfs.gz.chk").c_str(), test_key(0), true),
              0)
        << size;
    EXPECT_EQ(read_file(file("rootfs.gz")), data) << size;
  }
}

// Faults in content, signature or key all give 1, as long as both files can be read.
TEST_F(ImageLibraryTest, SignatureFileFaultsAreNotVerified) {
  const std::string data = body_of(3000);
  const std::string signature = evp_sign(data, test_key(0));
  std::string changed = data;
  changed[1234] ^= 0x01;
  struct Fault {
    const char *name;
    std::string content, signature;
    RSA *key;
    int expected;
  } faults[] = {
      {"intact", data, signature, test_key(0), 0},
      {"one byte changed", changed, signature, test_key(0), 1},
      {"another key", data, signature, test_key(1), 1},
      {"signature cut short", data, signature.substr(0, 255), test_key(0), 1},
      {"signature file longer than any signature", data, std::string(2000, 's'), test_key(0), 1},
      {"signature of nothing", data, "", test_key(0), 1},
      {"no key", data, signature, nullptr, 1},
  };
  for (const Fault &f : faults) {
    write_file(file("vmlinuz"), f.content);
    write_file(file("vmlinuz.chk"), f.signature);
    EXPECT_EQ(image::check_file(file("vmlinuz").c_str(), file("vmlinuz.chk").c_str(), f.key), f.expected)
        << f.name;
  }
  // A file that is not there gives -1 instead of 1. The signature is put back before the second
  // check, so only the image is missing then.
  unlink(file("vmlinuz.chk").c_str());
  EXPECT_EQ(image::check_file(file("vmlinuz").c_str(), file("vmlinuz.chk").c_str(), test_key(0)), -1);
  write_file(file("vmlinuz.chk"), signature);
  EXPECT_EQ(image::check_file(file("missing").c_str(), file("vmlinuz.chk").c_str(), test_key(0)), -1);
}

TEST_F(ImageLibraryTest, SignedUpgradeSplitsAndVerifies) {
  const std::string body = body_of(10000);
  const std::string upgrade = make_upgrade(body, image::kSignedFormat, test_key(0));
  const std::string whole = read_file(upgrade);
  ASSERT_GT(whole.size(), body.size());

  // Starts at a value no body length can have, so the check below shows that strip really set it.
  int length = -5;
  ASSERT_EQ(strip(upgrade, length), 0);
  EXPECT_EQ(length, static_cast<int>(body.size()));
  // The scratch file holds exactly what follows the body, and the image is left whole.
  EXPECT_EQ(read_file(scratch()), whole.substr(body.size()));
  EXPECT_EQ(read_file(upgrade), whole);
  // The trailer's signature is a plain RSA-SHA256 signature of the body.
  EXPECT_TRUE(evp_verify(body, whole.substr(body.size(), 256), test_key(0)));

  EXPECT_EQ(image::check_upgrade(upgrade.c_str(), scratch().c_str(), length, test_key(0)), 2);
  EXPECT_EQ(image::check_upgrade(upgrade.c_str(), scratch().c_str(), length, test_key(1)), -1);
}

// The verdict depends on the trailer's format as well as on the match: 2 for an intact signed
// body, 1 for an intact one in the older format, 3 for a version the library does not know, and -1
// when the body was changed under either known format.
TEST_F(ImageLibraryTest, UpgradeVerdictByTrailer) {
  struct Case {
    const char *name;
    std::uint32_t version;
    bool change_body;
    int expected;
  } cases[] = {
      {"signed", image::kSignedFormat, false, 2},
      {"signed, body changed", image::kSignedFormat, true, -1},
      {"older format", image::kDigestFormat, false, 1},
      {"older format, body changed", image::kDigestFormat, true, -1},
      {"unknown format", 3, false, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = body_of(2000);
    std::string upgrade = make_upgrade(body, c.version, test_key(0));
    if (c.change_body) {
      std::string content = read_file(upgrade);
      // Byte 10 lies within the 2000-byte body, so the trailer is untouched and strip still
      // succeeds; only check_upgrade can notice the change.
      content[10] ^= 0x40;
      write_file(upgrade, content);
    }
    int length = 0;
    ASSERT_EQ(strip(upgrade, length), 0);
    EXPECT_EQ(image::check_upgrade(upgrade.c_str(), scratch().c_str(), length, test_key(0)), c.expected);
  }
}

// Having no trailer is an ordinary answer, 1, and an empty file counts as that. A missing file or
// a malformed trailer gives -1.
TEST_F(ImageLibraryTest, ImagesWithoutATrailerOrWithABrokenOne) {
  int length = 0;
  write_file(file("plain.out"), body_of(4000));
  EXPECT_EQ(strip(file("plain.out"), length), 1);
  write_file(file("empty.out"), "");
  EXPECT_EQ(strip(file("empty.out"), length), 1);
  EXPECT_EQ(strip(file("missing.out"), length), -1);
  // The magic is there but the payload it announces is larger than the image.
  std::string broken = body_of(10) + std::string("\0\0\0\2\0\0\x10\0", 8) + "SIMCCTRL";
  // The image is 26 bytes: 10 of body, 8 of fields and 8 of magic. The explicit length in the
  // string constructor keeps the zero bytes, at which a plain C string would end.
  write_file(file("broken.out"), broken);
  EXPECT_EQ(strip(file("broken.out"), length), -1);
  EXPECT_FALSE(file_exists(scratch()));
}

TEST_F(ImageLibraryTest, UpgradeCheckInputsThatDoNotFitTogetherAreUnreadable) {
  const std::string upgrade = make_upgrade(body_of(3000), image::kSignedFormat, test_key(0));
  int length = 0;
  ASSERT_EQ(strip(upgrade, length), 0);
  const char *u = upgrade.c_str();
  const std::string trailer = scratch();
  const char *t = trailer.c_str();
  // One byte too many is enough to break the fit between image, trailer and length.
  EXPECT_EQ(image::check_upgrade(u, t, length + 1, test_key(0)), -2);
  EXPECT_EQ(image::check_upgrade(u, t, -1, test_key(0)), -2);
  // A null key is -2 here, whereas check_file answers 1 for it.
  EXPECT_EQ(image::check_upgrade(u, t, length, nullptr), -2);
  EXPECT_EQ(image::check_upgrade(file("missing.out").c_str(), t, length, test_key(0)), -2);

  // A trailer split off another image of the same size does not belong to this one.
  const std::string saved = read_file(upgrade);
  // Dropping the first of 3001 bytes leaves 3000, the original size, with every byte shifted by
  // one. The length still fits, so the refusal has to come from comparing contents. The scratch
  // file still holds the first image's trailer, since strip is not run again.
  make_upgrade(body_of(3001).substr(1), image::kSignedFormat, test_key(1));
  EXPECT_EQ(image::check_upgrade(u, t, length, test_key(0)), -2);
  // With the first image back, the same trailer verifies again, so the mismatch alone caused the
  // -2.
  write_file(upgrade, saved);
  EXPECT_EQ(image::check_upgrade(u, t, length, test_key(0)), 2);

  unlink(scratch().c_str());
  EXPECT_EQ(image::check_upgrade(u, t, length, test_key(0)), -2);
}

TEST_F(ImageLibraryTest, ScratchFileIsNeverWrittenThroughALink) {
  const std::string upgrade = make_upgrade(body_of(1000), image::kSignedFormat, test_key(0));
  const std::string victim = at("/victim");
  write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), scratch().c_str()), 0);

  int length = 0;
  ASSERT_EQ(strip(upgrade, length), 0);
  EXPECT_EQ(read_file(victim), "precious");
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link left in place and report the regular
  // file behind it.
  ASSERT_EQ(lstat(scratch().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(scratch()).size(), read_file(upgrade).size() - 1000);
}

// A FIFO in the place of any of the files is refused at once, never waited on,
// and nothing is written into one.
TEST_F(ImageLibraryTest, FifosAreRefusedWithoutWaiting) {
  // Valid files are made first, so each refusal below can only be due to the FIFO put in place of
  // one of them.
  const std::string upgrade = make_upgrade(body_of(1000), image::kSignedFormat, test_key(0));
  int length = 0;
  ASSERT_EQ(strip(upgrade, length), 0);
  std::string error;
  write_file(file("vmlinuz"), body_of(100));
  ASSERT_TRUE(image::sign_file(file("vmlinuz"), file("vmlinuz.chk"), test_key(0), error)) << error;
  const std::string fifo = file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const char *f = fifo.c_str();

  EXPECT_EQ(image::check_file(f, file("vmlinuz.chk").c_str(), test_key(0)), -1);
  EXPECT_EQ(image::check_file(file("vmlinuz").c_str(), f, test_key(0)), -1);
  EXPECT_EQ(image::strip_trailer(f, scratch().c_str(), &length), -1);
  EXPECT_EQ(image::check_upgrade(f, scratch().c_str(), length, test_key(0)), -2);
  EXPECT_EQ(image::check_upgrade(upgrade.c_str(), f, length, test_key(0)), -2);
  EXPECT_FALSE(image::has_trailer(f));
  EXPECT_FALSE(image::append_trailer(fifo, image::kSignedFormat, test_key(0), error));

  // With a reader at the other end a write would go through; it is refused before.
  fips::UniqueFd reader(::open(f, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // O_NONBLOCK lets the reading end open although no writer is present.
  ASSERT_TRUE(reader);
  // Cleared because the refused append_trailer call may have left text here, which the search
  // below could match by mistake.
  error.clear();
  EXPECT_FALSE(image::sign_file(file("vmlinuz"), fifo, test_key(0), error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  char byte = 0;
  // With nothing written, read gives 0 when there is no writer or -1 on an error; a 1 would mean
  // that a byte had reached the FIFO.
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);
}

// A second append_trailer has to fail before it touches the file, so the bytes are compared as
// well as the result.
TEST_F(ImageLibraryTest, ImageIsSignedOnce) {
  const std::string upgrade = make_upgrade(body_of(500), image::kSignedFormat, test_key(0));
  const std::string before = read_file(upgrade);
  std::string error;
  EXPECT_FALSE(image::append_trailer(upgrade, image::kSignedFormat, test_key(0), error));
  EXPECT_EQ(read_file(upgrade), before);
}

TEST_F(ImageLibraryTest, BuildsFirmwareKeyDecodes) {
  UniquePtr<RSA> key = image::firmware_key();
  ASSERT_NE(key, nullptr);
  // The same size as the test keys, so signatures made with it are 256 bytes long too.
  EXPECT_EQ(RSA_bits(key.get()), 2048);
}

}  // namespace
