// Fuzz target: the readers of glyphfont's fonts, on the input's bytes: a FIGlet or TOIlet font
// (zipped or not) or a console font (PSF 1 or 2, gzipped or not) as an import reads it, and the
// font source format of fonts/.
//
// Besides crashes, hangs, leaks and sanitizer findings, an input breaks a promise when the
// FIGlet font that export writes of an imported set cannot be imported again, or when that
// second import does not come back unchanged through one more export and import.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/glyphfont/figlet.h"
#include "tools/glyphfont/font_source.h"
#include "tools/glyphfont/psf.h"

namespace {

bool Import(std::string_view bytes, glyphfont::GlyphFont* font) {
  glyphfont::ImportReport report;
  std::string error;
  return glyphfont::ImportFiglet(bytes, font, &report, &error);
}

// An import of whatever the bytes are, as the import command takes them.
bool ImportAny(std::string_view bytes, glyphfont::GlyphFont* font) {
  if (!glyphfont::LooksLikeConsoleFont(bytes)) return Import(bytes, font);
  glyphfont::ConsoleFontReport report;
  std::string error;
  return glyphfont::ImportConsoleFont(bytes, font, &report, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  glyphfont::GlyphFont source;
  std::string error;
  glyphfont::ParseFontSource(bytes, &source, &error);

  glyphfont::GlyphFont imported;
  if (!ImportAny(bytes, &imported)) return 0;
  int left_out = 0;
  const std::string exported = glyphfont::WriteFiglet(imported, "FUZZ", &left_out);
  glyphfont::GlyphFont again;
  if (!Import(exported, &again)) fuzz::Broken("an exported font does not import");
  const std::string exported_again = glyphfont::WriteFiglet(again, "FUZZ", &left_out);
  glyphfont::GlyphFont third;
  if (!Import(exported_again, &third)) fuzz::Broken("an exported font does not import");
  if (third.glyphs.size() != again.glyphs.size()) fuzz::Broken("export and import lose glyphs");
  for (const auto& [character, picture] : again.glyphs) {
    auto it = third.glyphs.find(character);
    if (it == third.glyphs.end() || it->second.rows != picture.rows)
      fuzz::Broken("export and import change a glyph");
  }
  return 0;
}
