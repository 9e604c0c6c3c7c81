/*
 * Builds the whole key sheet as one HTML string: a page with a drawn keyboard for each shift
 * layer, then tables of the longer sequences and the collisions. KeySheetHtml runs the conflict
 * check on a copy of the table, turns the filled slots into entries and sorts them by first
 * keystroke into the maps of a Sheet. LayerPage and PrefixTables then read those maps and append
 * their markup to the same string, with DrawKey adding one key at a time. The maps hold indexes
 * into the entry list, so all of them must be complete before the first page is drawn.
 */
#include "sheet/sheet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "keydata/conflicts.h"
#include "keydata/freekeys.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "keydata/pckeyboard.h"
#include "pc/cp437.h"

namespace sheet {

namespace {

// ---- text ----------------------------------------------------------------

// Shorter forms of the long words of the command names, so that a name fits
// a key of the drawing.
const struct {
  // Compared as a whole word with case respected, so "Window" and "window" need separate rows.
  const char* word;
  const char* shorter;
} kShortWords[] = {
    {"Character", "Char"},      {"character", "char"},       {"Toggle", "Tog"},
    {"Playback", "Play"},       {"window", "win"},           {"Window", "Win"},
    {"windows", "wins"},        {"Delete", "Del"},           {"Previous", "Prev"},
    {"previous", "prev"},       {"paragraph", "para"},       {"position", "pos"},
    {"marker", "mark"},         {"Reformat", "Reform"},      {"Insert", "Ins"},
    {"Bottom", "Bot"},          {"bottom", "bot"},           {"Cursor", "Cursor"},
    {"control", "ctrl"},        {"directory", "dir"},        {"abbreviation", "abbrev"},
    {"available", "avail"},     {"current", "cur"},          {"and", "&"},
    {"Attributes", "Attrib"},   {"attributes", "attrib"},    {"pagination", "paging"},
    {"expansion", "expand"},    {"superscript", "superscr"}, {"underscore", "underline"},
    {"compressed", "compress"}, {"Compile", "Compile"},      {"sentence", "sentence"},
    {"extension", "ext"},       {"stripping", "strip"},      {"Commands", "cmds"},
    {"autoindent", "autoind"},  {"macro", "macro"},          {"deletion", "delete"},
};

// Splits at spaces. Leading, trailing and repeated spaces yield no empty words, and an empty text
// gives an empty list.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    // At trailing spaces both scans stop at the end of the text with j equal to i, and this test
    // keeps an empty word out.
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// Escapes text (CP437) for HTML: markup characters and everything outside
// printable ASCII as character references.
std::string Html(std::string_view text) {
  std::string out;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    // The apostrophe passes through unescaped, so the result may only go into element text or
    // attributes in double quotes, as it does throughout the sheet.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += ch;
        } else {
          // Room enough for any 32-bit value: three characters of opening, at most eight hex
          // digits, the semicolon and the terminator make 13.
          char ref[16];
          std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(pc::Cp437ToUnicode(c)));
          out += ref;
        }
    }
  }
  return out;
}

// Key bytes to readable key names. The text routine takes a slot, so the bytes are put into a
// temporary one first.
std::string KeysText(std::string_view keys) {
  keydata::KeySlot slot;
  slot.Keys.Assign(keys);
  return keydata::KeyText(slot).str();
}

// A coordinate with at most two decimals: 41.00 becomes "41", 21.50 becomes "21.5". The format
// writes two decimals before anything is stripped, so the zeros of a whole number such as 100 stay
// behind the point and are not eaten.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Advance widths of the printable ASCII characters in thousandths of an em,
// for the sans-serif face the sheet asks for (Arial's metrics, which
// Liberation Sans shares).  Only used to choose sizes and line breaks; the
// browser check measures the real glyphs.
const uint16_t kAdvance[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0-9:;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @A-O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P-_
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `a-o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // p-~
};

// Estimated width of a text in the units of size. "Del" adds up to 722 + 556 + 222 = 1500
// thousandths, which is 15 units at size 10 and 16.2 in bold, where a flat 8 percent is added.
double TextWidth(std::string_view text, double size, bool bold = false) {
  double em = 0;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    // The table covers codes 32 to 126; any other byte counts as a fairly wide 700, so accented
    // caps get an estimate too.
    em += (c >= 32 && c < 127) ? kAdvance[c - 32] : 700;
  }
  return em / 1000.0 * size * (bold ? 1.08 : 1.0);
}

// Words into lines no wider than width at the font size.
std::vector<std::string> Wrap(const std::vector<std::string>& words, double width, double size) {
  std::vector<std::string> lines;
  for (const std::string& w : words) {
    // Greedy filling: a word joins the last line if the two still fit with a space between. The
    // first word of a line is not measured, so a word wider than the width gets an overlong line
    // of its own; FitText has to check the widths again for that reason.
    if (!lines.empty() && TextWidth(lines.back() + " " + w, size) <= width) lines.back() += " " + w;
    else lines.push_back(w);
  }
  return lines;
}

// ---- the table as the sheet sees it ----------------------------------------

struct Entry {
  // Index of the command in the command table; together with secondary it identifies the slot,
  // which is how the collision table finds an entry again.
  int code;
  bool secondary;
  // The raw bytes of the sequence, not its display text. Empty slots are skipped when the list is
  // filled, so there is a first keystroke to take.
  std::string keys;
  // Copied from the slot's mark after the conflict check has run on the table.
  bool conflict;
  bool changed;  // the slot's keys differ from those of the base map
};

const char* SlotWord(bool secondary) { return secondary ? "secondary" : "primary"; }

// The state shared by all drawing functions for one sheet. Title and table are held by reference
// and must outlive it. The numbers in alone and prefixed are positions in entries, so entries must
// not be reordered or shortened once the maps are filled.
struct Sheet {
  const SheetTitle& title;
  const keydata::CommandSet& table;  // the table as the check left it
  std::vector<LaidKey> keys;  // the keys of the drawing in the layout
  std::vector<Entry> entries;
  std::vector<keydata::Collision> collisions;
  std::map<keydata::Stroke, std::vector<int>> alone;     // entries whose keys are this keystroke
  std::map<keydata::Stroke, std::vector<int>> prefixed;  // entries longer than it that begin with it
  std::set<keydata::Stroke> reachable;                   // keystrokes some key makes with this reader
  std::set<keydata::Stroke> changed;  // first keystrokes of slots that differ from the base
  std::string html;

  // Only the reference to the table is stored here, so the check may run afterwards and its
  // changes are still seen. The drawing's keys are copied for the title's layout at once.
  Sheet(const SheetTitle& t, const keydata::CommandSet& checked)
      : title(t), table(checked), keys(LayoutKeys(t.Layout)) {}
};

// The keys that make the keystroke with the sheet's reader.
std::vector<std::string> KeysMaking(const Sheet& sh, keydata::Stroke s) {
  // Names come in the order of the drawing, layer by layer within a key. The result is empty when
  // no drawn key makes the keystroke, and the caption in PrefixTables then goes without key names.
  std::vector<std::string> names;
  for (const LaidKey& k : sh.keys)
    for (int layer = 0; layer < keydata::kLayerCount; ++layer)
      if (keydata::KeyStroke(k.Key, layer, sh.title.Enhanced) == s) {
        std::string n = LaidKeyName(k, layer);
        // Two keys can carry the same label and make the same keystroke; the name is listed once.
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
      }
  return names;
}

// The anchor that joins a key of the drawing to its table: a keystroke of value 0x1B gives
// "seq-01b". Links and table ids both have to come from here, or the links lead nowhere.
std::string StrokeId(keydata::Stroke s) {
  char id[16];
  std::snprintf(id, sizeof id, "seq-%03x", static_cast<unsigned>(s));
  return id;
}

// The name of the map's source in the title: the key file or key-map text
// it came from, or KV.EXE.
std::string SourceName(const SheetTitle& t) { return t.Source.empty() ? t.ExeName : t.Source; }

// What a national layout changes, and what it leaves: the key-map text.
std::string LayoutNote(const Sheet& sh) {
  // This text is already HTML, with its angle brackets written as references, so the caller adds
  // it without escaping; only the key label goes through Html below.
  std::string note = std::string("Keys labelled as on the ") + LayoutTitle(sh.title.Layout) +
                     " keyboard, with its keyboard driver. The key-map text is not affected: a character "
                     "(Z, &lt;CtrlZ&gt;) is typed on the key that carries it, while Alt with a key, the "
                     "function and cursor keys keep the codes of the keys of a US keyboard";
  // Looks for one example: the first letter key whose label differs from its US cap. On the German
  // layout the US y key is labelled Z, which gives "<AltY> is Alt with the key labelled Z". The UK
  // table changes no letter, so its note ends without an example.
  for (const LaidKey& k : sh.keys) {
    std::string us = k.Key.Name;
    if (us.size() != 1 || us[0] < 'a' || us[0] > 'z' || k.Label == k.Key.Cap) continue;
    std::string alt = std::string(1, static_cast<char>(us[0] - 32));
    note += " (&lt;Alt" + alt + "&gt; is Alt with the key labelled " + Html(k.Label) + " here)";
    break;
  }
  return note + ".";
}

// ---- the drawing ----------------------------------------------------------

// The board is 91 quarter key widths wide and 26 high; a layer's page
// holds it at the full width of the page, tall enough to use the page's
// height below the header and above the notes (the page gives the board
// what the header and the notes leave, and a board that would not fit is
// drawn a little narrower).  The text sizes are in the
// board's units: the board prints about 263 mm wide, so a unit is about
// 0.27 mm and the smallest label is about 2.2 mm (6 points) high.
constexpr double kQuarterX = 10.75;  // units per quarter key width
// Twice the horizontal unit, so a key of 4 by 4 quarters is drawn 43 units wide and 86 high, which
// leaves height for several lines of command name under the cap.
constexpr double kQuarterY = 21.5;   // units per quarter key height
constexpr double kCapSize = 9;
// Largest and smallest font size for the command text; FitText tries the sizes between them in
// steps of 0.5.
constexpr double kMaxText = 11.5, kMinText = 8.5;

struct Fitted {
  double size = kMaxText;
  std::vector<std::string> lines;
  // Set when no size fitted. DrawKey still measures each line and squeezes only those that are too
  // wide.
  bool squeeze = false;  // the longest word is squeezed to the width
};

// Finds the largest size at which the wrapped text fits the box, trying 11.5, 11 and so on down to
// 8.5. Lines are wrapped afresh for each size, since smaller text can need fewer lines. An empty
// text fits at once with no lines.
Fitted FitText(const std::string& text, double width, double height) {
  std::vector<std::string> words = Words(text);
  Fitted f;
  for (double size = kMaxText; size >= kMinText - 0.01; size -= 0.5) {
    std::vector<std::string> lines = Wrap(words, width, size);
    // Lines are spaced 1.15 times the font size, the same factor DrawKey uses to place them; two
    // lines at 11.5 need 26.45 units. Changing one factor without the other would let text run out
    // of its key.
    bool fits = lines.size() * size * 1.15 <= height;
    for (const std::string& l : lines) fits = fits && TextWidth(l, size) <= width;
    // Stored before the test, so that after the loop the result holds the smallest size and its
    // lines for the fallback below.
    f.size = size;
    f.lines = lines;
    if (fits) return f;
  }
  // Still too long at the smallest size: lines up to the height, each
  // squeezed to the width where it is wider.
  size_t max_lines = std::max<size_t>(1, static_cast<size_t>(height / (kMinText * 1.15)));
  // Joins lines from the bottom up: with five lines and room for three, the fourth takes the
  // fifth, then the third takes both. At least one line is allowed, so the list has two or more
  // lines whenever the body runs and no word is lost.
  while (f.lines.size() > max_lines) {
    f.lines[f.lines.size() - 2] += " " + f.lines.back();
    f.lines.pop_back();
  }
  f.squeeze = true;
  return f;
}

// What a key does in one layer, which picks its colour and tooltip. Bound also covers a key that
// only begins longer sequences; DrawKey tells the two apart by whether its alone list is empty.
enum class KeyState { Inert, None, EnhancedOnly, Free, Types, Shadowed, Bound };

// Appends one key as an SVG group: tooltip, rectangle, cap, corner marks and command text, later
// parts lying over earlier ones. The keystroke decides everything else: its entries give the text
// and the links, and with no entries the free-key rule gives the state.
void DrawKey(Sheet& sh, const LaidKey& laid, int layer) {
  const keydata::SheetKey& key = laid.Key;
  bool enhanced = sh.title.Enhanced;
  keydata::Stroke s = keydata::KeyStroke(key, layer, enhanced);
  // The one-unit inset on each side leaves a gap of two units between neighbours. A key at column
  // 5, four quarters wide, covers 54.75 to 95.75, and the next one starts at 97.75.
  double x = key.X * kQuarterX + 1, y = key.Y * kQuarterY + 1;
  double w = key.W * kQuarterX - 2, h = key.H * kQuarterY - 2;

  // Assumed until shown otherwise: a named key whose keystroke has entries is not touched by the
  // tests below and stays Bound.
  KeyState state = KeyState::Bound;
  if (key.Name[0] == '\0') state = KeyState::Inert;
  else if (s == keydata::kNoStroke)
    state = (!enhanced && key.Enhanced[layer] != keydata::kNoStroke) ? KeyState::EnhancedOnly
                                                                     : KeyState::None;
  std::vector<int> alone, prefixed;
  if (s != keydata::kNoStroke) {
    // Looked up with find, because indexing the map would insert an empty list, and an empty list
    // in prefixed would later be printed as a table without rows.
    if (auto it = sh.alone.find(s); it != sh.alone.end()) alone = it->second;
    if (auto it = sh.prefixed.find(s); it != sh.prefixed.end()) prefixed = it->second;
    if (alone.empty() && prefixed.empty()) {
      // Free by the rule of the free keys: nothing equals it, begins it or
      // is begun by it, and it is no character that the editor types.
      keydata::KeyUse use = keydata::UseOf(sh.table, "", s);
      state = use == keydata::KeyUse::Free          ? KeyState::Free
              : use == keydata::KeyUse::TypesItself ? KeyState::Types
                                                    : KeyState::Shadowed;
    }
  }
  // One conflicting entry is enough, even one of the longer sequences, so a prefix key shows a
  // collision that lies further along in its sequences.
  bool collide = false;
  for (int e : alone) collide = collide || sh.entries[e].conflict;
  for (int e : prefixed) collide = collide || sh.entries[e].conflict;

  std::string cls = "key";
  switch (state) {
    case KeyState::Inert: cls += " inert"; break;
    case KeyState::None: cls += " none"; break;
    case KeyState::EnhancedOnly: cls += " enh"; break;
    case KeyState::Free: cls += " free"; break;
    case KeyState::Types: cls += " types"; break;
    case KeyState::Shadowed: cls += " shadowed"; break;
    case KeyState::Bound: cls += alone.empty() ? " prefix" : " bound"; break;
  }
  // A key that both runs a command and begins sequences carries both classes, which the style
  // sheet answers with a rule of its own. A key that only begins sequences got its class in the
  // switch.
  if (!prefixed.empty() && !alone.empty()) cls += " prefix";
  if (collide) cls += " collide";
  bool changed = s != keydata::kNoStroke && sh.changed.count(s) != 0;
  if (changed) cls += " changed";

  std::string& o = sh.html;
  o += "<g class=\"" + cls + "\"";
  if (key.Name[0] != '\0') o += " data-key=\"" + Html(key.Name) + "\"";
  o += " data-layer=\"" + std::string(keydata::LayerTitle(layer)) + "\" data-cap=\"" + Html(laid.Cap) + "\"";
  if (s != keydata::kNoStroke) o += " data-keys=\"" + Html(KeysText(keydata::StrokeBytes(s))) + "\"";
  if (collide) o += " data-collision=\"1\"";
  if (changed) o += " data-changed=\"1\"";
  o += ">";
  // The tooltip gives the command names in full, where the text on the key uses the short forms. A
  // key without a name shows its cap instead.
  std::string tip = key.Name[0] ? LaidKeyName(laid, layer) : laid.Cap;
  if (s != keydata::kNoStroke) tip += " " + KeysText(keydata::StrokeBytes(s));
  for (int e : alone) tip += "\n" + std::string(keydata::CommandName(sh.entries[e].code));
  if (!prefixed.empty()) tip += "\nbegins " + std::to_string(prefixed.size()) + " sequences";
  if (state == KeyState::EnhancedOnly) tip += "\nonly recorded with an Enhanced keyboard";
  if (state == KeyState::Free) tip += "\nfree";
  if (state == KeyState::Types) tip += "\ntypes the character";
  if (state == KeyState::Shadowed) tip += "\na shorter sequence begins it";
  if (changed) tip += "\ndiffers from " + sh.title.BaseName;
  o += "<title>" + Html(tip) + "</title>";
  // Rectangle and text lie inside the link, so the whole key can be clicked. PrefixTables writes a
  // table for every keystroke in prefixed, so the target exists; the same condition closes the
  // link further down.
  if (!prefixed.empty()) o += "<a href=\"#" + StrokeId(s) + "\">";
  o += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
       "\" rx=\"3\"/>";
  // The cap, shortened where the key is narrow.
  std::string cap = laid.Cap;
  // The cap shrinks from 9 in half steps until it fits or reaches 5. The 5 units held back are the
  // 3 to its left and 2 to its right.
  double cap_size = kCapSize;
  while (TextWidth(cap, cap_size, true) > w - 5 && cap_size > 5) cap_size -= 0.5;
  // SVG places text by its baseline, so the font size is added to bring the top of the letters
  // near the top of the key.
  o += "<text class=\"cap\" x=\"" + Num(x + 3) + "\" y=\"" + Num(y + 2 + cap_size) + "\" font-size=\"" +
       Num(cap_size) + "\">" + Html(cap) + "</text>";
  if (!prefixed.empty()) {
    // A corner mark: this key begins longer sequences.
    o += "<path class=\"mark\" d=\"M" + Num(x + w - 9) + " " + Num(y) + "h6a3 3 0 0 1 3 3v6z\"/>";
  }
  // A key that is bound and also a prefix keeps the outline of that more specific style rule, so
  // the corner mark is what shows the difference there.
  if (changed) {
    // A corner mark at the bottom left: what the key begins differs from the base.
    o += "<path class=\"changemark\" d=\"M" + Num(x) + " " + Num(y + h - 9) + "v6a3 3 0 0 0 3 3h6z\"/>";
  }

  // Several commands on one keystroke are all named, joined by " / ", which is what an equal-keys
  // collision looks like on the key.
  std::string label;
  for (int e : alone) {
    if (!label.empty()) label += " / ";
    label += ShortCommandName(sh.entries[e].code);
  }
  if (label.empty() && !prefixed.empty()) label = "then " + std::to_string(prefixed.size()) + " more";
  if (!label.empty()) {
    double top = y + 4 + cap_size, bottom = y + h - 2;
    Fitted f = FitText(label, w - 5, bottom - top);
    double line = f.size * 1.15;
    // Centres the block of lines in the space under the cap; 0.9 of the size leads from the top of
    // a line to its baseline. With y 1, height 84 and cap size 9 the space runs from 14 to 83, and
    // a single line at 11.5 gets its baseline at 52.24.
    double first = top + (bottom - top - line * f.lines.size()) / 2 + f.size * 0.9;
    std::string tcls = state == KeyState::EnhancedOnly ? "note" : alone.empty() ? "then" : "cmd";
    o += "<text class=\"" + tcls + "\" font-size=\"" + Num(f.size) + "\" data-label=\"" + Html(label) + "\">";
    for (size_t i = 0; i < f.lines.size(); ++i) {
      o += "<tspan x=\"" + Num(x + w / 2) + "\" y=\"" + Num(first + line * i) + "\"";
      // Sets the exact length of a line, so it is left off lines that fit: those would be
      // stretched to the width of the key.
      if (f.squeeze && TextWidth(f.lines[i], f.size) > w - 5)
        o += " textLength=\"" + Num(w - 6) + "\" lengthAdjust=\"spacingAndGlyphs\"";
      o += ">" + Html(f.lines[i]) + "</tspan>";
    }
    o += "</text>";
  }
  if (!prefixed.empty()) o += "</a>";
  o += "</g>\n";
}

void LayerPage(Sheet& sh, int layer) {
  std::string& o = sh.html;
  const SheetTitle& t = sh.title;
  o += "<section class=\"page layer\" id=\"layer-" + std::string(keydata::LayerTitle(layer)) + "\">\n";
  // Each part of the line stays whole (the date above all), wrapping only
  // between parts when the header is narrow.
  o += "<header><h1>" + Html(SourceName(t)) + " v" + Html(t.Version) + " <span>" +
       keydata::LayerTitle(layer) + " layer</span></h1>\n<p class=\"meta\"><span>Key sheet of " +
       Html(SourceName(t)) + (t.Source.empty() ? "" : " on " + Html(t.ExeName)) + " version " +
       Html(t.Version) + "</span> &middot; <span>" +
       (t.Enhanced ? "Enhanced 101/102-key keyboard" : "Standard keyboard (no Enhanced reader)") +
       "</span> &middot; <span>" + LayoutTitle(t.Layout) + " layout</span> &middot; <span class=\"date\">" +
       Html(t.Date) + "</span>" +
       (t.Base != nullptr ? " &middot; <span>compared with " + Html(t.BaseName) + "</span>" : "") +
       "</p>\n<nav>";
  // The current layer is shown in bold instead of as a link. Both conditional tags of an entry
  // test the same thing and must stay paired.
  for (int l = 0; l < keydata::kLayerCount; ++l) {
    o += l == layer ? "<b>" : "<a href=\"#layer-" + std::string(keydata::LayerTitle(l)) + "\">";
    o += keydata::LayerTitle(l);
    o += l == layer ? "</b> " : "</a> ";
  }
  // The prefix section is written even when it has no tables, so this link needs no test. The
  // collision heading exists only when there are collisions, hence the test on the next link.
  o += "<a href=\"#prefixes\">Prefix tables</a>";
  if (!sh.collisions.empty()) o += " <a href=\"#collisions\">Collisions</a>";
  o += "</nav></header>\n";
  // The board's size in quarter keys, giving a view box of 978.25 by 559 units. A key placed
  // beyond it would be cut off.
  int width = 91, height = 26;
  o += "<svg class=\"board\" viewBox=\"0 0 " + Num(width * kQuarterX) + " " + Num(height * kQuarterY) +
       "\" preserveAspectRatio=\"xMidYMin meet\" role=\"img\" aria-label=\"" + keydata::LayerTitle(layer) +
       " layer\">\n";
  for (const LaidKey& k : sh.keys) DrawKey(sh, k, layer);
  o += "</svg>\n";

  o += "<ul class=\"legend\">"
       "<li><i class=\"sw bound\"></i>runs the command alone</li>"
       "<li><i class=\"sw prefix\"></i>begins longer sequences (see its table)</li>"
       "<li><i class=\"sw collide\"></i>collision: a sequence equals or begins another</li>"
       "<li><i class=\"sw free\"></i>free</li>"
       "<li><i class=\"sw types\"></i>types the character</li>"
       "<li><i class=\"sw none\"></i>no keystroke in this layer</li>";
  // DrawKey gives this state only when the sheet is for the standard keyboard, so the legend
  // explains it only there.
  if (!t.Enhanced) o += "<li><i class=\"sw enh\"></i>only recorded with an Enhanced keyboard</li>";
  if (t.Base != nullptr)
    o += "<li class=\"changed\"><i class=\"sw changed\"></i>differs from " + Html(t.BaseName) + "</li>";
  o += "</ul>\n";

  // The prefix keys of this layer, with links.
  std::vector<std::string> links;
  // Goes through the keys rather than the map, so the links follow the drawing, and two keys that
  // make the same keystroke each get a link to the one table.
  for (const LaidKey& k : sh.keys) {
    keydata::Stroke s = keydata::KeyStroke(k.Key, layer, t.Enhanced);
    if (s == keydata::kNoStroke || !sh.prefixed.count(s)) continue;
    links.push_back("<a href=\"#" + StrokeId(s) + "\">" + Html(LaidKeyName(k, layer)) + "</a>");
  }
  if (!links.empty()) {
    o += "<p class=\"prefixes\">Prefix keys in this layer: ";
    for (size_t i = 0; i < links.size(); ++i) o += (i ? ", " : "") + links[i];
    o += "</p>\n";
  }
  o += "<p class=\"hint\">The keypad is drawn with Num Lock off. Scroll Lock switches the recorder to "
       "Literal mode.</p>\n";
  if (t.Layout != SheetLayout::Us) o += "<p class=\"hint layout\">" + LayoutNote(sh) + "</p>\n";
  o += "</section>\n";
}

// Writes one table per prefix keystroke in the order of the keystroke values, then the sequences
// the drawing cannot show, then the collisions. Reads the maps only and leaves them as they are.
void PrefixTables(Sheet& sh) {
  std::string& o = sh.html;
  o += "<section class=\"page tables\" id=\"prefixes\">\n<h2>Sequences by prefix key</h2>\n";
  if (sh.prefixed.empty()) o += "<p>No key begins a longer sequence.</p>\n";
  o += "<div class=\"columns\">\n";
  for (const auto& [s, list] : sh.prefixed) {
    std::vector<std::string> keys = KeysMaking(sh, s);
    std::string prefix_text = KeysText(keydata::StrokeBytes(s));
    o += "<table id=\"" + StrokeId(s) + "\"><caption>" + Html(prefix_text);
    if (!keys.empty()) {
      o += " <small>";
      for (size_t i = 0; i < keys.size(); ++i) o += (i ? ", " : "") + Html(keys[i]);
      o += "</small>";
    }
    o += "</caption>\n<tr><th>then</th><th>command</th><th>slot</th></tr>\n";
    // A copy, since the commands on the keystroke alone are added to it and it is then sorted.
    std::vector<int> rows = list;
    if (auto it = sh.alone.find(s); it != sh.alone.end())
      rows.insert(rows.begin(), it->second.begin(), it->second.end());
    // Sorted by raw bytes, where a sequence comes before any longer one it begins, so the
    // "(alone)" rows lead the table. Rows with equal keys keep the order of the entries.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return sh.entries[a].keys < sh.entries[b].keys; });
    for (int e : rows) {
      const Entry& en = sh.entries[e];
      // Cuts the prefix off by its length in bytes, so only the keys still to be pressed are
      // shown. Nothing is left for a sequence that is the keystroke itself.
      std::string rest = KeysText(std::string_view(en.keys).substr(keydata::StrokeBytes(s).size()));
      std::string mark = en.conflict ? " class=\"collide\" data-collision=\"1\"" : "";
      // A tag can hold one class attribute, so a row that already has the collision class gets
      // only the data attribute; the style sheet marks changed rows by that attribute.
      if (en.changed) mark += en.conflict ? " data-changed=\"1\"" : " class=\"changed\" data-changed=\"1\"";
      o += "<tr" + mark + "><td class=\"k\">" + (rest.empty() ? "(alone)" : Html(rest)) + "</td><td>" +
           Html(keydata::CommandName(en.code)) + "</td><td>" + SlotWord(en.secondary) + "</td></tr>\n";
    }
    o += "</table>\n";
  }
  o += "</div>\n";

  // Sequences whose first key no key of the drawing makes with this reader.
  std::vector<int> lost;
  // Depends on the reader: a key that needs the Enhanced keyboard counts as missing on a standard
  // sheet. A one-keystroke command listed here appears in no other table, so without this list it
  // would be absent from the sheet.
  for (size_t e = 0; e < sh.entries.size(); ++e)
    if (!sh.reachable.count(keydata::FirstStroke(sh.entries[e].keys))) lost.push_back(static_cast<int>(e));
  if (!lost.empty()) {
    o += "<h2 id=\"elsewhere\">Sequences that begin with a key not on this drawing</h2>\n"
         "<table class=\"wide\"><tr><th>keys</th><th>command</th><th>slot</th></tr>\n";
    for (int e : lost) {
      const Entry& en = sh.entries[e];
      o += "<tr><td class=\"k\">" + Html(KeysText(en.keys)) + "</td><td>" +
           Html(keydata::CommandName(en.code)) + "</td><td>" + SlotWord(en.secondary) + "</td></tr>\n";
    }
    o += "</table>\n";
  }

  if (!sh.collisions.empty()) {
    o += "<h2 id=\"collisions\">Collisions</h2>\n<table class=\"wide collisions\">"
         "<tr><th>command</th><th>keys</th><th></th><th>command</th><th>keys</th></tr>\n";
    for (const keydata::Collision& c : sh.collisions) {
      auto cell = [&](const keydata::SlotRef& r) {
        // Stays null when the slot has no entry because its keys are empty; the cell then names
        // the command and leaves the keys blank.
        const Entry* en = nullptr;
        for (const Entry& x : sh.entries)
          if (x.code == r.Code && x.secondary == r.Secondary) en = &x;
        return "<td>" + Html(keydata::CommandName(r.Code)) + " (" + SlotWord(r.Secondary) +
               ")</td><td class=\"k\">" + (en ? Html(KeysText(en->keys)) : std::string()) + "</td>";
      };
      o += "<tr class=\"collide\" data-collision=\"1\">" + cell(c.Prefix) + "<td>" +
           (c.Equal ? "equals" : "begins") + "</td>" + cell(c.Longer) + "</tr>\n";
    }
    o += "</table>\n";
  }
  o += "</section>\n";
}

// The class names must match those written by DrawKey, LayerPage and PrefixTables. Rules of equal
// weight are decided by their order, so the collision and changed colours come after the plain
// states. Layer pages have a fixed height and hide what overflows, with the board taking the
// height the other parts leave.
const char kStyle[] = R"(
@page { size: landscape; margin: 8mm; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; background: #e8e8e4; color: #1d232b;
  font-family: "Liberation Sans", Arial, Helvetica, sans-serif; font-size: 11px; }
.page { width: 263mm; min-height: 190mm; margin: 12px auto; padding: 6mm 7mm; background: #fff;
  box-shadow: 0 1px 4px rgba(0,0,0,.25); break-after: page; page-break-after: always; }
.page.layer { height: 190mm; overflow: hidden; display: flex; flex-direction: column; }
@media print { body { background: #fff; } .page { margin: 0; box-shadow: none; padding: 0; } }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 16px; margin-bottom: 8px;
  border-bottom: 2px solid #2f4f6f; padding-bottom: 4px; }
h1 { font-size: 20px; margin: 0; color: #2f4f6f; }
h1 span { color: #1d232b; font-weight: normal; margin-left: 6px; }
h2 { font-size: 15px; color: #2f4f6f; margin: 10px 0 6px; }
.meta { margin: 0; color: #555; flex: 1 1 auto; }
.meta span { white-space: nowrap; }
nav a, nav b { margin-right: 6px; }
a { color: #2f5f8f; }
svg.board { width: 100%; flex: 1 1 0; min-height: 0; display: block; }
svg text { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; }
.key rect { fill: #fff; stroke: #8a939c; stroke-width: 1; }
.key .cap { fill: #4a5560; font-weight: bold; }
.key .cmd, .key .then, .key .note { text-anchor: middle; fill: #10202f; }
.key.bound rect { fill: #d7e6f5; stroke: #4d78a3; }
.key.prefix rect { fill: #ffe3a3; stroke: #b07a10; }
.key.bound.prefix rect { fill: #d7e6f5; stroke: #b07a10; stroke-width: 1.6; }
.key .mark { fill: #b07a10; }
.key .then { fill: #6b4a05; font-style: italic; }
.key.free rect { fill: #fff; stroke: #9aa3ab; stroke-dasharray: 3 2; }
.key.types rect { fill: #f6f4ec; stroke: #c9c2a8; }
.key.shadowed rect { fill: #f1f1ef; stroke: #b3261e; stroke-dasharray: 2 2; }
.key.none rect { fill: #f1f1ef; stroke: #d3d3cf; }
.key.none .cap, .key.inert .cap { fill: #a8adb2; font-weight: normal; }
.key.inert rect { fill: #e4e4e0; stroke: #c4c4bf; }
.key.enh rect { fill: url(#hatch); stroke: #b9b9b4; }
.key.enh .cap, .key .note { fill: #8d9399; font-style: italic; font-weight: normal; }
.key.collide rect, .key.bound.prefix.collide rect { fill: #f7b6ad; stroke: #b3261e; stroke-width: 2; }
.key.changed rect { stroke: #6a1b9a; stroke-width: 2.4; }
.key .changemark { fill: #6a1b9a; }
tr[data-changed] td:first-child { box-shadow: inset 3px 0 0 #6a1b9a; }
.legend { list-style: none; padding: 0; margin: 8px 0 4px; display: flex; flex-wrap: wrap; gap: 4px 18px; }
.legend li { display: flex; align-items: center; gap: 5px; }
.sw { display: inline-block; width: 22px; height: 14px; border: 1px solid #8a939c; border-radius: 3px; }
.sw.bound { background: #d7e6f5; border-color: #4d78a3; }
.sw.prefix { background: #ffe3a3; border-color: #b07a10; }
.sw.collide { background: #f7b6ad; border: 2px solid #b3261e; }
.sw.free { background: #fff; border-style: dashed; }
.sw.types { background: #f6f4ec; border-color: #c9c2a8; }
.sw.none { background: #f1f1ef; border-color: #d3d3cf; }
.sw.changed { background: #fff; border: 2.4px solid #6a1b9a; }
.sw.enh { background: repeating-linear-gradient(45deg, #fff 0 3px, #d9d9d4 3px 4px); }
.prefixes, .hint { margin: 4px 0; }
.hint { color: #666; }
.columns { columns: 3; column-gap: 14px; }
table { border-collapse: collapse; width: 100%; margin-bottom: 10px; break-inside: avoid; font-size: 10px; }
caption { text-align: left; font-weight: bold; font-size: 12px; padding: 2px 0; color: #6b4a05; }
caption small { font-weight: normal; color: #555; }
th { text-align: left; border-bottom: 1px solid #999; font-weight: bold; color: #555; }
td, th { padding: 1px 4px; vertical-align: top; }
tr:nth-child(odd) td { background: #f5f3ee; }
td.k { font-family: "Liberation Mono", "DejaVu Sans Mono", monospace; white-space: nowrap; }
tr.collide td { background: #f7b6ad; }
table.wide { width: auto; }
)";

}  // namespace

std::string ShortCommandName(int code) {
  std::string out;
  for (const std::string& w : Words(keydata::CommandName(code))) {
    // Dropped to save room, in lower case only: "Toggle the window" becomes "Tog win".
    if (w == "the") continue;
    std::string s = w;
    for (const auto& sw : kShortWords)
      if (w == sw.word) s = sw.shorter;
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Prepares the data in a fixed order: check, entries, differences from the base, maps by first
// keystroke, reachable keystrokes. Only then is markup written. The caller's table is not changed,
// and without a base map nothing is marked as changed.
std::string KeySheetHtml(const keydata::CommandSet& table, const SheetTitle& title) {
  // The check on a copy: it drops a secondary equal to its own primary and
  // marks the colliding slots, as the update's check would.
  keydata::CommandSet checked;
  std::copy(std::begin(table), std::end(table), std::begin(checked));
  Sheet sh(title, checked);
  // Must come before the entries are made, because they copy the keys and the conflict marks that
  // this call leaves in the checked table.
  sh.collisions = keydata::FindConflicts(checked, keydata::ConflictScope::EveryCommand);
  for (int code = 0; code < keydata::kCommandCount; ++code)
    for (bool secondary : {false, true}) {
      const keydata::KeySlot& slot = secondary ? checked[code].Secondary : checked[code].Primary;
      // An unused slot makes no entry. This includes a secondary emptied by the check.
      if (slot.Keys.empty()) continue;
      const keydata::KeySlot* base = nullptr;
      if (title.Base != nullptr)
        base = secondary ? &(*title.Base)[code].Secondary : &(*title.Base)[code].Primary;
      sh.entries.push_back({code, secondary, slot.Keys.str(), slot.Conflict != 0,
                            base != nullptr && !(base->Keys == slot.Keys)});
    }
  // Compares the table as it was passed in, not the checked copy, so a secondary that the check
  // drops still takes part.
  if (title.Base != nullptr) {
    // The keys whose sequences differ: the first key of every slot that
    // differs, as it is in the map and as it is in the base.
    for (int code : keydata::DifferingCommands(table, *title.Base))
      for (bool secondary : {false, true}) {
        const keydata::KeySlot& ours = secondary ? table[code].Secondary : table[code].Primary;
        const keydata::KeySlot& theirs = secondary ? (*title.Base)[code].Secondary
                                                   : (*title.Base)[code].Primary;
        // A command is reported when either slot may differ, so the slot that is the same in both
        // maps is passed over here.
        if (ours.Keys == theirs.Keys) continue;
        // Both sides count: if a command moved from one key to another, the old key is marked as
        // well as the new one, even if nothing is bound to it any more.
        for (const keydata::KeySlot* k : {&ours, &theirs})
          if (!k->Keys.empty()) sh.changed.insert(keydata::FirstStroke(k->Keys.view()));
      }
  }
  for (size_t e = 0; e < sh.entries.size(); ++e) {
    const std::string& keys = sh.entries[e].keys;
    keydata::Stroke first = keydata::FirstStroke(keys);
    // An entry goes into exactly one of the two maps: alone if its first keystroke is the whole
    // sequence, otherwise prefixed. Both lists keep the order of the entries.
    if (keydata::StrokeBytes(first) == keys) sh.alone[first].push_back(static_cast<int>(e));
    else sh.prefixed[first].push_back(static_cast<int>(e));
  }
  // Uses the same reader setting as the drawing, so a keystroke counts as reachable exactly when
  // some drawn key makes it in some layer.
  for (const LaidKey& k : sh.keys)
    for (int layer = 0; layer < keydata::kLayerCount; ++layer)
      if (keydata::Stroke s = keydata::KeyStroke(k.Key, layer, title.Enhanced); s != keydata::kNoStroke)
        sh.reachable.insert(s);

  std::string& o = sh.html;
  // Names and version go through Html, which leaves plain ASCII, while the style sheet is added
  // raw because escaping would break its quotes.
  o += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
       Html(SourceName(title)) + " v" + Html(title.Version) + " key sheet</title>\n<style>" + kStyle +
       "</style>\n</head>\n<body>\n";
  // Defined once in an SVG of no size: ids hold for the whole document, so the boards of all
  // layers can fill keys with this hatch.
  o += "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>"
       "<pattern id=\"hatch\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\" "
       "patternTransform=\"rotate(45)\"><rect width=\"5\" height=\"5\" fill=\"#fafaf8\"/>"
       "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"5\" stroke=\"#d2d2cc\" stroke-width=\"2\"/></pattern>"
       "</defs></svg>\n";
  for (int layer = 0; layer < keydata::kLayerCount; ++layer) LayerPage(sh, layer);
  PrefixTables(sh);
  o += "</body>\n</html>\n";
  // The name is a reference into the local Sheet, so the text is copied out before the Sheet is
  // destroyed.
  return o;
}

}  // namespace sheet
