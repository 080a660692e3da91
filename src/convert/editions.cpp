/*
 * Finds edition spellings in a piece of text by trying a fixed table of patterns, each paired with
 * the label of the edition it stands for. The table is compiled once, along with a cheap literal
 * filter for each row, and a row's regex runs only if its filter lets the text through. A matching
 * row's label is then turned into an edition kind. One reader stops at the first matching row,
 * while the other collects the kinds of the matching rows and leaves the first one in a per-thread
 * slot, so that asking the first reader about the same text next costs no scan.
 */
#include "convert/editions.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "convert/literal_filter.hpp"

namespace velnor::convert {
namespace {

// Most rows require the start of the text or a separator before the spelling
// and anything but an ASCII letter after it. Rows of Chinese and Japanese
// spellings accept any non-alphanumeric character before them, and a few of
// those need nothing after. Order matters for editionIn only.
constexpr std::array<Spelling, 78> kEditionSpellings{{
    {R"re((?:^|[ ._\-\[(])(Director(?:.?s)?[ ._-]?(?:Cut|Edition|Version)|DC(?=$|[ ._-])|\x{5BFC}\x{6F14}\x{526A}\x{8F91}\x{7248}|\x{5C0E}\x{6F14}\x{526A}\x{8F2F}\x{7248})(?:$|[^A-Za-z]))re",
     "Director's Cut"},
    {R"re((?:^|[ ._\-\[(])(Final[ ._-]?Cut)(?:$|[^A-Za-z]))re", "Final Cut"},
    {R"re((?:^|[ ._\-\[(])(Extended(?:[ ._-]?(?:Cut|Edition|Version))?|EXT(?=$|[ ._-]))(?:$|[^A-Za-z]))re",
     "Extended"},
    {R"re((?:^|[ ._\-\[(])((?:Deutsche|Italienische)?[ ._-]?Langfassung|Version[ ._-]?Longue|Vers\x{00E3}o[ ._-]?Estendida)(?:$|[^A-Za-z]))re",
     "Extended"},
    {R"re((?:^|[ ._\-\[(])(Super[ ._-]?Duper[ ._-]?Cut|Expanded(?:[ ._-]?Edition)?)(?:$|[^A-Za-z]))re",
     "Extended"},
    {R"re((?:^|[ ._\-\[(])(IMAX(?:[ ._-]?Enhanced)?)(?:$|[^A-Za-z]))re", "IMAX"},
    {R"re((?:^|[ ._\-\[(])(Redux)(?:$|[^A-Za-z]))re", "Redux"},
    {R"re((?:^|[ ._\-\[(])(Theatrical(?:[ ._-]?Cut)?)(?:$|[^A-Za-z]))re", "Theatrical"},
    {R"re((?:^|[ ._\-\[(])((?:Deutsche)?[ ._-]?Kinofassung|Theactrical)(?:$|[^A-Za-z]))re",
     "Theatrical"},
    {R"re((?:^|[ ._\-\[(])(Uncut|UC)(?:$|[^A-Za-z]))re", "Uncut"},
    {R"re((?:^|[^A-Za-z0-9])(\x{5E74}\x{9F61}\x{9650}\x{5236}\x{7248}|\x{5E74}\x{9F84}\x{9650}\x{5236}\x{7248})(?:$|[^A-Za-z]))re",
     "Uncut"},
    {R"re((?:^|[ ._\-\[(])(Unrated)(?:$|[^A-Za-z]))re", "Unrated"},
    {R"re((?:^|[ ._\-\[(])(Remaster(?:ed)?)(?:$|[^A-Za-z]))re", "Remastered"},
    {R"re((?:^|[ ._\-\[(])(Remasterizado|Color[ ._-]?Corrected|\x{9AD8}\x{6E05}\x{4FEE}\x{590D}\x{7248})(?:$|[^A-Za-z]))re",
     "Remastered"},
    {R"re((?:^|[ ._\-\[(])(?<!AI[ ._-])(RM(?=$|[ ._-])|REMAST(?=$|[ ._-])|Enhanced|New[ ._-]?Transfer|Transfer|Arrow(?:[ ._-]?Video)?)(?:$|[^A-Za-z]))re",
     "Remastered"},
    {R"re((?:^|[ ._\-\[(])(Criterion(?:[ ._-]?Collection)?|CC)(?:$|[^A-Za-z]))re", "Criterion"},
    {R"re((?:^|[ ._\-\[(])(Open[ ._-]?Matte)(?:$|[^A-Za-z]))re", "Open Matte"},
    {R"re((?:^|[ ._\-\[(])(Censored)(?:$|[^A-Za-z]))re", "Censored"},
    {R"re((?:^|[^A-Za-z0-9])(\x{6709}\x{7801}|\x{6709}\x{78BC}|\x{30E2}\x{30B6}\x{30A4}\x{30AF}\x{6709})(?:$|[^A-Za-z]))re",
     "Censored"},
    {R"re((?:^|[ ._\-\[(])(Uncensored)(?:$|[^A-Za-z]))re", "Uncensored"},
    {R"re((?:^|[ ._\-\[(])(\x{7121}\x{4FEE}\x{6B63})(?:$|[^A-Za-z]))re", "Uncensored"},
    {R"re((?:^|[ ._\-\[(])(iNTERNAL|INTERNAL|iNT)(?:$|[^A-Za-z]))re", "Internal"},
    {R"re((?:^|[ ._\-\[(])(LIMITED)(?:$|[^A-Za-z]))re", "Limited"},
    {R"re((?:^|[ ._\-\[(])(UNTOUCHED)(?:$|[^A-Za-z]))re", "Untouched"},
    {R"re((?:^|[ ._\-\[(])(DIRFIX|NFOFIX)(?:$|[^A-Za-z]))re", "Dirfix"},
    {R"re((?:^|[^A-Za-z0-9])(\x{521D}\x{56DE}\x{9650}\x{5B9A}\x{7248}|\x{521D}\x{56DE}\x{9650}\x{5B9A}\x{76E4}|\x{521D}\x{56DE}\x{7248})(?:$|[^A-Za-z]))re",
     "Limited"},
    {R"re((?:^|[ ._\-\[(])(CUSTOM)(?:$|[^A-Za-z]))re", "Custom"},
    {R"re((?:^|[ ._\-\[(])(WS|WIDESCREEN)(?:$|[^A-Za-z]))re", "Widescreen"},
    {R"re((?:^|[ ._\-\[(])(RETAIL)(?:$|[^A-Za-z]))re", "Retail"},
    {R"re((?:^|[ ._\-\[(])(UNCEN|UNC|UNCENSOR|UNSENCORED|UNCESORED|Non[ ._-]?Censur\x{00E9}|Sin[ ._-]?Censura|Sem[ ._-]?Censura|Decensored)(?:$|[^A-Za-z]))re",
     "Uncensored"},
    {R"re((?:^|[^A-Za-z0-9])(\x{65E0}\x{7801}\x{6D41}\x{51FA}|\x{7121}\x{78BC}\x{6D41}\x{51FA}|\x{30E2}\x{30B6}\x{30A4}\x{30AF}\x{7834}\x{58CA}\x{7248}|\x{65E0}\x{7801}|\x{7121}\x{78BC})(?:$|[^A-Za-z]))re",
     "Uncensored"},
    {R"re((?:^|[ ._\-\[(])(Collector.?s[ ._-]?Edition|COLLECTORS?|CE)(?:$|[^A-Za-z]))re",
     "Collector"},
    {R"re((\x{FF24}\x{FF2C}\x{7248}|DL\x{7248}|\x{30C0}\x{30A6}\x{30F3}\x{30ED}\x{30FC}\x{30C9}\x{7248}))re",
     "Download"},
    {R"re((\x{30D1}\x{30C3}\x{30B1}\x{30FC}\x{30B8}\x{7248}|\x{30BB}\x{30EB}\x{7248}))re",
     "Retail"},
    {R"re((?:^|[ ._\-\[(])(Special[ ._-]?Edition|SE(?=$|[ ._-]))(?:$|[^A-Za-z]))re",
     "Special Edition"},
    {R"re((?:^|[ ._\-\[(])((?:Memorial|Premium|Legacy|Platinum|Definitive|Gold)[ ._-]?Edition|Ilustrado)(?:$|[^A-Za-z]))re",
     "Special Edition"},
    {R"re((?:^|[^A-Za-z0-9])(\x{30C7}\x{30B8}\x{30BF}\x{30EB}\x{7279}\x{88C5}\x{7248}|\x{7279}\x{88C5}\x{7248}))re",
     "Special Edition"},
    {R"re((?:^|[ ._\-\[(])(Deluxe(?:[ ._-]?Edition)?|\x{8C6A}\x{83EF}\x{7248}|\x{8C6A}\x{534E}\x{7248})(?:$|[^A-Za-z]))re",
     "Deluxe"},
    {R"re((?:^|[ ._\-\[(])(Despecialized)(?:$|[^A-Za-z]))re", "Despecialized"},
    {R"re((?:^|[ ._\-\[(])(Assembly[ ._-]?Cut)(?:$|[^A-Za-z]))re", "Assembly Cut"},
    {R"re((?:^|[ ._\-\[(])((?:\d{1,3}(?:th|st|nd|rd)[ ._-]?)?Anniversary[ ._-]?Edition)(?:$|[^A-Za-z]))re",
     "Anniversary"},
    {R"re((?:^|[ ._\-\[(])(Signature[ ._-]?Edition)(?:$|[^A-Za-z]))re", "Signature"},
    {R"re((?:^|[ ._\-\[(])(Imperial[ ._-]?Edition)(?:$|[^A-Za-z]))re", "Imperial"},
    {R"re((?:^|[ ._\-\[(])(Diamond[ ._-]?Edition)(?:$|[^A-Za-z]))re", "Diamond"},
    {R"re((?:^|[ ._\-\[(])(2[ ._-]?in[ ._-]?1)(?:$|[^A-Za-z0-9]))re", "2in1"},
    {R"re((?:^|[ ._\-\[(])(Pre[ ._-]?Air)(?:$|[^A-Za-z]))re", "Preair"},
    {R"re((?:^|[ ._\-\[(])(FINAL)(?![ ._-]?Cut)(?:$|[^A-Za-z]))re", "Final"},
    {R"re((?:^|[ ._\-\[(])(Original(?:[ ._-]?(?:Version|Cut))?|Originalfassung|Org[ ._-]?Vers|\x{539F}\x{7248})(?:$|[^A-Za-z]))re",
     "Original"},
    {R"re((?:^|[ ._\-\[(])((?:Proof|Sync|Rar|Sample|Crack|Proper)?Fix(?:ed)?|PROOF|Corrected|Corregido|Updated|\x{4FEE}\x{6B63}\x{7248})(?:$|[^A-Za-z]))re",
     "Fix"},
    {R"re((?:^|[ ._\-\[(])(Complete[ ._-]?Edition|\x{5B8C}\x{5168}\x{7248}|\x{5B8C}\x{6574}\x{7248})(?:$|[^A-Za-z]))re",
     "Complete Edition"},
    {R"re((?:^|[ ._\-\[(])(Unabridged)(?:$|[^A-Za-z]))re", "Unabridged"},
    {R"re((?:^|[ ._\-\[(])(Convert|Re[ ._-]?Enc(?:ode[d]?)?|Remake)(?:$|[^A-Za-z]))re",
     "Re-encode"},
    {R"re((?:^|[ ._\-\[(])(\d{1,2}ed(?=$|[ ._-])|\d{1,3}(?:st|nd|rd|th)[ ._-]?Edition)(?:$|[^A-Za-z]))re",
     "Numbered Edition"},
    {R"re((?:^|[ ._\-\[(])((?:USA?|UK|Japan(?:ese)?|Asian|Hong[ ._-]?Kong)[ ._-]?(?:Ver(?:sion)?|Edition|Cut)|(?:Amerikanische|Japanische|Internationale)[ ._-]?Fassung|International[ ._-]?(?:Cut|Version)|\x{7F8E}\x{7248}|\x{5317}\x{7C73}\x{7248})(?:$|[^A-Za-z]))re",
     "Regional"},
    {R"re((?:^|[^A-Za-z0-9])(Hi[ ._-]?Res|\x{9AD8}\x{7801}\x{7248}|60\x{5E27}\x{7387}\x{7248}\x{672C}|\x{9AD8}\x{6E05}\x{7248})(?:$|[^A-Za-z]))re",
     "High Quality"},
    {R"re((?:^|[ ._\-\[(])(Ultimate(?:[ ._-]?(?:Edition|Cut))?)(?:$|[^A-Za-z]))re", "Ultimate"},
    {R"re((?:^|[ ._\-\[(])(Fan[ ._-]?Edit(?:ion)?|Fan[ ._-]?Collection)(?:$|[^A-Za-z]))re",
     "Fan Edit"},
    {R"re((?:^|[ ._\-\[(])(Bootleg|Soundboard)(?:$|[^A-Za-z]))re", "Bootleg"},
    {R"re((?:^|[ ._\-\[(])(Unofficial(?:[ ._-]?Batch)?)(?:$|[^A-Za-z]))re", "Unofficial"},
    {R"re((?:^|[ ._\-\[(])(BONUS(?:[ ._-]?(?:Disc|DVD|CD|Material))?|Extras?[ ._-]?Disc|EXTRA(?=$|[ ._-]))(?:$|[^A-Za-z]))re",
     "Bonus"},
    {R"re((?:^|[ ._\-\[(])(Festival)(?:$|[^A-Za-z]))re", "Festival"},
    {R"re((?:^|[ ._\-\[(])(Alternat(?:e|ive)[ ._-]?(?:\w+[ ._-])?(?:Cut|Version|Edit)|Alt[ ._-]?Cut|Remix|Edited|Re[ ._-]?Cut|Recut|Re[ ._-]?Edit(?:ed)?)(?:$|[^A-Za-z]))re",
     "Alternate Cut"},
    {R"re((?:^|[^A-Za-z0-9])(\x{5225}\x{7248}))re", "Alternate Cut"},
    {R"re((?:^|[ ._\-\[(])(Shortened|Kurzfassung)(?:$|[^A-Za-z]))re", "Shortened"},
    {R"re((?:^|[ ._\-\[(])(Leaked|Leak)(?:$|[^A-Za-z]))re", "Leaked"},
    {R"re((?:^|[^A-Za-z0-9])(\x{901A}\x{5E38}\x{7248}|\x{6A19}\x{6E96}\x{7248}|\x{6807}\x{51C6}\x{7248})(?:$|[^A-Za-z]))re",
     "Standard"},
    {R"re((?:^|[ ._\-\[(])(Standard[ ._-]?(?:Edition|Version))(?:$|[^A-Za-z]))re", "Standard"},
    {R"re((?:^|[ ._\-\[(])(Creditless|Textless|NC(?:OP|ED)\d?)(?:$|[^A-Za-z]))re", "Creditless"},
    {R"re((?:^|[ ._\-\[(])(Taylor.?s[ ._-]?Version|Re[ ._-]?Recorded)(?:$|[^A-Za-z]))re",
     "Re-recorded"},
    {R"re((?:^|[ ._\-\[(])((?:Cast|Director.?s|Audio)?[ ._-]?Commentary(?:[ ._-]?Edition)?)(?:$|[^A-Za-z]))re",
     "Commentary"},
    {R"re((?:^|[ ._\-\[(])(Explicit(?:[ ._-]?Version)?)(?:$|[^A-Za-z]))re", "Explicit"},
    {R"re((?:^|[ ._\-\[(])(Reissue|Re[ ._-]Issue)(?:$|[^A-Za-z]))re", "Reissue"},
    {R"re((?:^|[ ._\-\[(])(OAR|Original[ ._-]?Aspect[ ._-]?Ratio)(?:$|[^A-Za-z]))re",
     "Original Aspect Ratio"},
    {R"re((?:^|[ ._\-\[(])(Restored|Restoration|Restaurierte[ ._-]?Fassung|Regraded|Re[ ._-]?Grade)(?:$|[^A-Za-z]))re",
     "Restored"},
    {R"re((?:^|[ ._\-\[(])(Colou?rized|Colou?rised|In[ ._-]?Colou?r)(?:$|[^A-Za-z]))re",
     "Colorized"},
    {R"re((?:^|[^A-Za-z0-9])(\x{30AB}\x{30E9}\x{30FC}\x{5316}|\x{30D5}\x{30EB}\x{30AB}\x{30E9}\x{30FC}\x{7248}))re",
     "Colorized"},
    {R"re((?:^|[ ._\-\[(])(FS|FULLSCREEN|Full[ ._-]?Screen)(?:$|[^A-Za-z]))re", "Fullscreen"},
    {R"re((?:^|[ ._\-\[(])([2-9][ ._-]?(?:DISC|DVD)S?|Multi[ ._-]?Disc)(?:$|[^A-Za-z]))re",
     "Multi-Disc"},
}};

std::vector<CompiledSpelling> const& compiledEditions() {
  // Compiled on the first call and then shared by the threads as constant data. The language runs
  // this initialisation once even when threads race for it, and an exception from it leaves the
  // next call to try again.
  static std::vector<CompiledSpelling> const compiled = compile(kEditionSpellings);
  return compiled;
}

// One filter per row: rows that cannot match a text are not run on it.
std::vector<LiteralFilter> const& editionFilters() {
  static std::vector<LiteralFilter> const filters = [] {
    std::vector<LiteralFilter> out;
    out.reserve(kEditionSpellings.size());
    // Filters are added in table order, because the readers use one index for both lists:
    // filters[k] must belong to rows[k]. A filter built from another row's pattern could skip a
    // row that does match, and the edition would silently be lost.
    for (Spelling const& s : kEditionSpellings) out.emplace_back(s.pattern);
    return out;
  }();
  return filters;
}

// The text editionsIn read last and the edition of its first matching row,
// kept per thread: the builder asks editionIn about the same span next.
struct LastEditions {
  // False until a scan has been stored completely. It tells a slot that was never filled from one
  // holding the answer for an empty text, since both have an empty string in the next field.
  bool held = false;
  // An owned copy, because the view passed to editionsIn may be gone by the time editionIn
  // compares against it.
  std::string text;
  // Stays None when no row matched, which is an answer worth keeping too: the next question about
  // that text skips a scan that would run through the whole table.
  EditionKind first = EditionKind::None;
};

LastEditions& lastEditions() {
  // Each thread has its own slot, so reading and writing it needs no lock. The reference handed
  // out is valid until the thread ends, and the next editionsIn call on the thread overwrites what
  // it refers to.
  thread_local LastEditions last;
  return last;
}

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run. It
// shows the patterns as written, not their compiled forms.
std::span<Spelling const> editionSpellings() {
  return kEditionSpellings;
}

EditionKind editionOfLabel(std::string_view label) {
  // The search covers the numbers 1 to Restored. A kind numbered above Restored would not be
  // found: its rows would still match, but editionIn would answer None and editionsIn would leave
  // it out. Move this bound when such a kind is added.
  constexpr int kLast = static_cast<int>(EditionKind::Restored);
  for (int k = 1; k <= kLast; ++k) {
    auto const kind = static_cast<EditionKind>(k);
    // The qualified name is needed because the parameter, also called label, hides the function.
    if (velnor::label(kind) == label) return kind;
  }
  return EditionKind::None;
}

EditionKind editionIn(std::string_view text) {
  // The slot is used only when the whole text is equal, byte for byte. After editionsIn("IMAX"),
  // editionIn("IMAX") returns here without touching the table. This function does not fill the
  // slot itself, so repeated calls to it alone scan each time.
  if (LastEditions const& last = lastEditions(); last.held && last.text == text) return last.first;
  std::vector<CompiledSpelling> const& rows = compiledEditions();
  std::vector<LiteralFilter> const& filters = editionFilters();
  // The text is prepared once and the result shared by the filter tests of the rows, rather than
  // repeated for each of them.
  LiteralFilter::Text const prepared = LiteralFilter::prepare(text);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (!filters[k].mayMatch(prepared)) continue;
    // The row order decides, not the place in the text: "Uncut.Extended" gives Extended, because
    // the Extended row stands before the Uncut row. Moving a row in the table can therefore change
    // this answer, while the list from editionsIn stays the same.
    if (rows[k].regex.match(text, 0).matched) return editionOfLabel(rows[k].label);
  }
  return EditionKind::None;
}

// Runs the same filter and regex steps as editionIn but goes on to the end of the table, so
// "Uncut.Extended" yields both kinds. The two loops must agree on which row counts as the first
// match, since editionIn later repeats the answer stored here.
std::vector<EditionKind> editionsIn(std::string_view text) {
  std::vector<EditionKind> found;
  std::vector<CompiledSpelling> const& rows = compiledEditions();
  std::vector<LiteralFilter> const& filters = editionFilters();
  LiteralFilter::Text const prepared = LiteralFilter::prepare(text);
  // A separate flag is needed because None cannot serve as "no match yet": a matching row whose
  // label is unknown also gives None. editionIn stops at such a row and answers None, so a later
  // row must not replace it here.
  bool matchedAny = false;
  EditionKind first = EditionKind::None;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    CompiledSpelling const& row = rows[k];
    if (!filters[k].mayMatch(prepared)) continue;
    if (!row.regex.match(text, 0).matched) continue;
    EditionKind const kind = editionOfLabel(row.label);
    if (!matchedAny) first = kind;  // what editionIn answers
    matchedAny = true;
    // Several rows share a label, so a kind can turn up again: in "Extended.Langfassung" two rows
    // match and both say Extended, which is listed once. None is kept out of the list, though it
    // may still be the stored first answer.
    if (kind != EditionKind::None && std::find(found.begin(), found.end(), kind) == found.end()) {
      found.push_back(kind);
    }
  }
  // Sorting by number loses the row order, so the front of the list need not be what editionIn
  // would answer. That is why the first match was noted separately during the scan.
  std::sort(found.begin(), found.end());
  LastEditions& last = lastEditions();
  // The slot is marked unused while its text and edition are out of step. Should the copy below
  // run out of memory and throw, the old edition cannot be returned for a text it does not belong
  // to.
  last.held = false;
  last.text.assign(text);
  last.first = first;
  // Set last, once both fields describe the same scan.
  last.held = true;
  return found;
}

}  // namespace velnor::convert
