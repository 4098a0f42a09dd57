/*
 * Walks a compiled Windows resource file held in memory, finds entries by numeric type and name,
 * and decodes extended dialog templates and version information. setResourceData has to come
 * first, since walkResources takes the block from two file-wide variables and reports an error
 * while they are unset. A lookup hands out pointers into that block, and the parsers turn such a
 * span into plain structures. They read through a Reader whose failure is sticky, so a run of
 * fields is read first and checked once afterwards. When a public function returns false, error
 * holds the reason and the outputs may be partly filled.
 */
#include "resources.h"

#include <algorithm>
#include <cstring>

namespace standin {
namespace {

const uint8_t* resourceData = nullptr;
size_t resourceSize = 0;

// A bounds-checked little-endian reader over one block of bytes.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool failed() const { return failed_; }
  size_t offset() const { return offset_; }
  bool atEnd() const { return offset_ >= size_; }
  // A target past the end sets the failure flag and leaves the offset where it was, so offset_
  // never exceeds size_. A target equal to size_ is allowed: it is the normal end of the data.
  void seek(size_t offset) {
    if (offset > size_) failed_ = true;
    else offset_ = offset;
  }
  // Rounds up relative to the start of the Reader's own block, not to a memory address: 74 becomes
  // 76, and 76 stays.
  void alignTo4() { seek((offset_ + 3) & ~size_t(3)); }
  uint16_t word() {
    if (!have(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return v;
  }
  // The low word comes first in the data, so the two reads have to stay separate statements in
  // this order.
  uint32_t dword() {
    uint32_t low = word();
    return low | (static_cast<uint32_t>(word()) << 16);
  }
  uint8_t byte() {
    if (!have(1)) return 0;
    return data_[offset_++];
  }
  // A zero-terminated UTF-16 string, kept as UTF-8.
  std::string text() {
    std::string out;
    for (;;) {
      if (!have(2)) return out;
      uint16_t c = word();
      if (c == 0) return out;
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        // Two bytes carry 11 bits: 0x00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        // Three bytes carry 16 bits: 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  // Either 0xFFFF and an ordinal, or a string. Returns true for an ordinal.
  bool nameOrOrdinal(std::string& name, uint16_t& ordinal) {
    // Only one of the two outputs is written, and the other keeps its old value. Data that runs
    // out can still give either result, so callers have to ask failed() before they trust it.
    if (!have(2)) return false;
    if (data_[offset_] == 0xFF && data_[offset_ + 1] == 0xFF) {
      offset_ += 2;
      ordinal = word();
      return true;
    }
    // A lone zero word, which is how a template says it has no menu or class, is read here as an
    // empty string.
    name = text();
    return false;
  }

 private:
  bool have(size_t n) {
    // Once set, the flag makes every later read return zero or an empty string, which also ends
    // the loop in text().
    if (failed_ || size_ - offset_ < n || offset_ > size_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// Changes ASCII letters only; the bytes of longer UTF-8 sequences lie above 'z' or are negative,
// and pass through unchanged.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Predefined classes are stored as numbers: 0x82 gives STATIC, while an unlisted 0x90 gives
// "#144".
std::string atomClassName(uint16_t atom) {
  switch (atom) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return "#" + std::to_string(atom);
  }
}

}  // namespace

// Keeps the pointer without copying, so the block must outlive every lookup and every pointer
// findResource has handed out.
void setResourceData(const uint8_t* data, size_t size) {
  resourceData = data;
  resourceSize = size;
}

namespace {

struct ResourceEntry {
  bool typeIsId = false;
  uint16_t typeId = 0;
  bool nameIsId = false;
  uint16_t nameId = 0;
  std::string name;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Calls visit for every resource of the file until it returns false. False, with error set,
// when the file's structure is broken.
template <typename Visit>
bool walkResources(Visit visit, std::string& error) {
  if (resourceData == nullptr || resourceSize == 0) {
    error = "the program has no resources";
    return false;
  }
  Reader r(resourceData, resourceSize);
  while (!r.atEnd()) {
    size_t start = r.offset();
    uint32_t dataSize = r.dword();
    uint32_t headerSize = r.dword();
    ResourceEntry entry;
    std::string typeName;
    entry.typeIsId = r.nameOrOrdinal(typeName, entry.typeId);
    entry.nameIsId = r.nameOrOrdinal(entry.name, entry.nameId);
    // The order of the tests matters: once start + headerSize is known to fit, the subtraction for
    // dataSize cannot wrap below zero.
    if (r.failed() || headerSize < 16 || start + headerSize > resourceSize ||
        dataSize > resourceSize - start - headerSize) {
      error = "the resource file is malformed at byte " + std::to_string(start);
      return false;
    }
    entry.data = resourceData + start + headerSize;
    entry.size = dataSize;
    // A visitor that stops the walk early is no error, so the result is still true and callers
    // keep their own record of why they stopped.
    if (!visit(entry)) return true;
    // The next entry starts at a multiple of four: with start 32, a header of 32 and 10 bytes of
    // data, the data ends at 74 and the next entry is at 76.
    r.seek(start + headerSize + dataSize);
    r.alignTo4();
  }
  return true;
}

}  // namespace

// Takes the first match and leaves the rest of the file unread. data and size are written only on
// success.
bool findResource(int type, int name, const uint8_t*& data, size_t& size, std::string& error) {
  bool found = false;
  auto visit = [&](const ResourceEntry& entry) {
    if (entry.typeIsId && entry.nameIsId && entry.typeId == type && entry.nameId == name) {
      data = entry.data;
      size = entry.size;
      found = true;
    }
    return !found;
  };
  if (!walkResources(visit, error)) return false;
  if (!found) error = "resource " + std::to_string(name) + " of type " + std::to_string(type) + " is missing";
  return found;
}

bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog, std::string& error) {
  Reader r(data, size);
  uint16_t version = r.word();
  uint16_t signature = r.word();
  if (r.failed() || version != 1 || signature != 0xFFFF) {
    error = "the dialog template is not an extended template";
    return false;
  }
  r.dword();  // help id
  dialog.exStyle = r.dword();
  dialog.style = r.dword();
  uint16_t count = r.word();
  // Coordinates are signed 16-bit values, so the cast turns 0xFFFF into -1 rather than 65535.
  dialog.x = static_cast<int16_t>(r.word());
  dialog.y = static_cast<int16_t>(r.word());
  dialog.cx = static_cast<int16_t>(r.word());
  dialog.cy = static_cast<int16_t>(r.word());
  std::string name;
  uint16_t ordinal = 0;
  r.nameOrOrdinal(name, ordinal);  // menu
  r.nameOrOrdinal(name, ordinal);  // window class
  dialog.caption = r.text();
  // The font fields exist only under this style bit; reading them without it would take bytes of
  // the first item, and dialog's font members are left alone.
  if (dialog.style & 0x40) {  // DS_SETFONT
    dialog.pointSize = r.word();
    r.word();  // weight
    r.byte();  // italic
    r.byte();  // character set
    dialog.font = r.text();
  }
  if (r.failed()) {
    error = "the dialog template's header is cut short";
    return false;
  }
  dialog.items.clear();
  for (uint16_t i = 0; i < count; ++i) {
    // Items begin on four-byte boundaries counted from the template's start, which is offset 0 of
    // this Reader.
    r.alignTo4();
    DialogItemTemplate item;
    r.dword();  // help id
    item.exStyle = r.dword();
    item.style = r.dword();
    item.x = static_cast<int16_t>(r.word());
    item.y = static_cast<int16_t>(r.word());
    item.cx = static_cast<int16_t>(r.word());
    item.cy = static_cast<int16_t>(r.word());
    item.id = static_cast<int32_t>(r.dword());
    std::string className;
    uint16_t atom = 0;
    // Both forms end up as an upper-case name, so later comparisons need not care how the template
    // spelled the class.
    item.className = r.nameOrOrdinal(className, atom) ? atomClassName(atom) : upper(className);
    std::string text;
    uint16_t textOrdinal = 0;
    if (r.nameOrOrdinal(text, textOrdinal)) text = "#" + std::to_string(textOrdinal);
    item.text = text;
    uint16_t extra = r.word();
    // Creation data is skipped unread; a length that runs past the template makes the seek fail
    // and the item is refused.
    r.seek(r.offset() + extra);
    if (r.failed()) {
      error = "dialog item " + std::to_string(i + 1) + " of " + std::to_string(count) + " is cut short";
      return false;
    }
    dialog.items.push_back(item);
  }
  return true;
}

namespace {

// Every block of a version resource starts alike: its length, the length of its value, its
// type, its key and padding to four bytes. Its value follows, then its children, each aligned.
struct VersionBlock {
  size_t end = 0;  // one past its last byte
  uint16_t valueLength = 0;
  std::string key;
  size_t valueStart = 0;
};

// A header that does not fit inside limit is refused; a reader that ran out fails as well.
bool readBlockHeader(Reader& r, size_t limit, VersionBlock& block) {
  r.alignTo4();
  size_t start = r.offset();
  uint16_t length = r.word();
  block.valueLength = r.word();
  r.word();  // type: text or binary
  block.key = r.text();
  r.alignTo4();
  block.valueStart = r.offset();
  block.end = start + length;
  // The minimum of 6 is the size of the three leading words. It also keeps forEachBlock moving
  // forward, since a length of zero would bring it back to the same block.
  return !r.failed() && length >= 6 && block.end <= limit;
}

// Calls visit for each block from offset from up to end, and stops at one that does not fit.
template <typename Visit>
void forEachBlock(Reader& r, size_t from, size_t end, Visit visit) {
  r.seek(from);
  VersionBlock block;
  while (!r.failed() && r.offset() + 6 <= end && readBlockHeader(r, end, block)) {
    visit(block);
    // Visitors share this Reader and may leave it anywhere, so the walk goes on from the block's
    // recorded end.
    r.seek(block.end);
  }
}

uint16_t high(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
uint16_t low(uint32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

bool parseVersionInfo(const uint8_t* data, size_t size, VersionInfo& version, std::string& error) {
  Reader r(data, size);
  VersionBlock root;
  const uint16_t fixedInfoSize = 52;
  // The root's header takes 6 bytes and its key 32 with the terminator, so the value starts at 40
  // after padding; with 52 bytes of value, the children start at 92.
  if (!readBlockHeader(r, size, root) || root.key != "VS_VERSION_INFO" || root.valueLength < fixedInfoSize) {
    error = "the version resource has no VS_VERSION_INFO block";
    return false;
  }
  if (r.dword() != 0xFEEF04BD) {
    error = "the version resource has no fixed file information";
    return false;
  }
  r.dword();  // structure version
  // Each initialiser completes before the next begins, so the four reads follow the file's order.
  // The upper half of each comes first in the version: 0x00010002 gives 1, 2.
  uint32_t fileMS = r.dword(), fileLS = r.dword(), productMS = r.dword(), productLS = r.dword();
  uint16_t file[4] = {high(fileMS), low(fileMS), high(fileLS), low(fileLS)};
  uint16_t product[4] = {high(productMS), low(productMS), high(productLS), low(productLS)};
  std::copy(file, file + 4, version.fileVersion);
  std::copy(product, product + 4, version.productVersion);
  r.dword();  // flags mask
  r.dword();  // flags
  version.fileOs = r.dword();
  version.fileType = r.dword();
  if (r.failed()) {
    error = "the version resource's fixed file information is cut short";
    return false;
  }
  // StringFileInfo -> string tables (one per language) -> strings; VarFileInfo is passed over.
  forEachBlock(r, root.valueStart + root.valueLength, root.end, [&](const VersionBlock& info) {
    if (info.key != "StringFileInfo") return;
    forEachBlock(r, info.valueStart, info.end, [&](const VersionBlock& table) {
      forEachBlock(r, table.valueStart, table.end, [&](const VersionBlock& string) {
        // readBlockHeader has left the reader at the string's value, so text() reads it directly.
        // The strings of all tables are appended to one list, repeated keys included.
        version.strings.emplace_back(string.key, r.text());
      });
    });
  });
  if (r.failed()) {
    error = "the version resource's string table is malformed";
    return false;
  }
  return true;
}

bool loadDialogTemplate(int name, DialogTemplate& dialog, std::string& error) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // The lookup's message already names the resource, so only parse errors get the dialog number in
  // front.
  if (!findResource(resourceTypeDialog, name, data, size, error)) return false;
  if (!parseDialogTemplate(data, size, dialog, error)) {
    error = "dialog " + std::to_string(name) + ": " + error;
    return false;
  }
  return true;
}

// Decodes each dialog and version entry into a throwaway structure and stops at the first that
// fails. A version entry is optional, but at least one dialog is required.
bool validateResources(std::string& error) {
  bool sawDialog = false;
  bool valid = true;
  auto visit = [&](const ResourceEntry& entry) {
    if (entry.typeIsId && entry.typeId == resourceTypeDialog) {
      DialogTemplate dialog;
      if (!parseDialogTemplate(entry.data, entry.size, dialog, error)) {
        error = "dialog " + (entry.nameIsId ? std::to_string(entry.nameId) : entry.name) + ": " + error;
        valid = false;
      }
      sawDialog = true;
    } else if (entry.typeIsId && entry.typeId == resourceTypeVersion) {
      VersionInfo version;
      valid = parseVersionInfo(entry.data, entry.size, version, error);
    }
    return valid;
  };
  // A visitor that stops on a bad entry still makes walkResources return true, which is why valid
  // is tested as well.
  if (!walkResources(visit, error) || !valid) return false;
  if (!sawDialog) {
    error = "the resource file holds no dialog";
    return false;
  }
  return true;
}

}  // namespace standin
