// The pieces the formats for CI services are built from: the digest and the fingerprint that
// other programs store, XML escaping and URI encoding of hostile text.
#include <gtest/gtest.h>

#include <string>

#include "findings/fingerprint.h"
#include "support/sha256.h"
#include "support/uri.h"
#include "support/xml_text.h"

namespace zorvik {
namespace {

auto sha256_hex(const std::string& text) -> std::string {
  Sha256 sha;
  // Fed in uneven pieces, so block boundaries fall inside updates.
  for (std::size_t at = 0; at < text.size(); at += 7) {
    sha.update(std::string_view(text).substr(at, 7));
  }
  return sha.hex();
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(FingerprintTest, IgnoresIndentationAndTellsRepeatsApart) {
  const std::string plain = finding_fingerprint("a.py", "ZV005", "m", "def f(a):", 0);
  EXPECT_EQ(plain.size(), 32U);
  EXPECT_EQ(finding_fingerprint("a.py", "ZV005", "m", "    def f(a):  ", 0), plain);
  // Each part counts, and the separators keep one part from bleeding into the next.
  EXPECT_NE(finding_fingerprint("a.py", "ZV005", "m", "def f(a):", 1), plain);
  EXPECT_NE(finding_fingerprint("b.py", "ZV005", "m", "def f(a):", 0), plain);
  EXPECT_NE(finding_fingerprint("a.py", "ZV001", "m", "def f(a):", 0), plain);
  EXPECT_NE(finding_fingerprint("a.pyZ", "V005", "m", "def f(a):", 0), plain);

  FingerprintSequence sequence;
  EXPECT_EQ(sequence.next("a.py", "ZV005", "m", "def f(a):"), plain);
  EXPECT_EQ(sequence.next("b.py", "ZV005", "m", "def f(a):"),
            finding_fingerprint("b.py", "ZV005", "m", "def f(a):", 0));
  EXPECT_EQ(sequence.next("a.py", "ZV005", "m", "  def f(a):"),
            finding_fingerprint("a.py", "ZV005", "m", "def f(a):", 1));
}

TEST(XmlTextTest, EscapesMarkupControlsAndBadBytes) {
  struct Case {
    std::string in;
    std::string text;
    std::string attribute;
  };
  const Case cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"t\tn\nr\r", "t\tn\nr&#13;", "t&#9;n&#10;r&#13;"},
      {"esc\x1b\x01\x7f", "esc\\x1b\\x01\\x7f", "esc\\x1b\\x01\\x7f"},
      {"c1\xc2\x9b", "c1\\u009b", "c1\\u009b"},
      {"bad\xff nonchar\xef\xbf\xbe", "bad\xef\xbf\xbd nonchar\xef\xbf\xbd",
       "bad\xef\xbf\xbd nonchar\xef\xbf\xbd"},
      {"ñ日本", "ñ日本", "ñ日本"},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string attribute;
    append_xml_escaped(text, c.in, XmlContext::text);
    append_xml_escaped(attribute, c.in, XmlContext::attribute);
    EXPECT_EQ(text, c.text) << c.in;
    EXPECT_EQ(attribute, c.attribute) << c.in;
  }
}

TEST(UriTest, PercentEncodesEverythingButUnreservedAndSlash) {
  std::string out;
  append_uri_path(out, "dir/a b%\"#?<ñ\xff~_.-.py");
  EXPECT_EQ(out, "dir/a%20b%25%22%23%3F%3C%C3%B1%FF~_.-.py");
  EXPECT_EQ(file_uri("/srv/my proj/"), "file:///srv/my%20proj/");
}

}  // namespace
}  // namespace zorvik
