#include "dialog_template.h"

#include <cstring>

#include "ui/framework/resources.h"

namespace {

// Walks the template's words; a string or ordinal field is 0 (none), 0xFFFF and an ordinal,
// or a zero-terminated string.
class Reader {
  public:
    explicit Reader(const BYTE* start) : start_(start), at_(start) {}

    template <class T>
    T Read() {
        T value;
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::wstring ReadString() {
        std::wstring text;
        for (WCHAR c = Read<WCHAR>(); c != 0; c = Read<WCHAR>()) {
            text.push_back(c);
        }
        return text;
    }
    // Returns the ordinal, or -1 with the string in *text.
    int ReadStringOrOrdinal(std::wstring* text) {
        WORD first;
        std::memcpy(&first, at_, sizeof(first));
        if (first == 0xFFFF) {
            at_ += sizeof(WORD);
            return Read<WORD>();
        }
        *text = ReadString();
        return -1;
    }
    void AlignToDword() { at_ = start_ + ((at_ - start_ + 3) & ~3); }
    void Skip(size_t bytes) { at_ += bytes; }

  private:
    const BYTE* start_;
    const BYTE* at_;
};

std::wstring PredefinedClass(int ordinal) {
    static const wchar_t* const names[] = {L"Button",  L"Edit",      L"Static",
                                           L"ListBox", L"ScrollBar", L"ComboBox"};
    if (ordinal >= 0x80 && ordinal <= 0x85) {
        return names[ordinal - 0x80];
    }
    return L"#" + std::to_wstring(ordinal);
}

DialogItem ReadItem(Reader& reader) {
    DialogItem item;
    reader.AlignToDword();
    reader.Read<DWORD>();  // help id
    item.exStyle = reader.Read<DWORD>();
    item.style = reader.Read<DWORD>();
    item.x = reader.Read<short>();
    item.y = reader.Read<short>();
    item.cx = reader.Read<short>();
    item.cy = reader.Read<short>();
    item.id = reader.Read<LONG>();
    int classOrdinal = reader.ReadStringOrOrdinal(&item.windowClass);
    if (classOrdinal >= 0) {
        item.windowClass = PredefinedClass(classOrdinal);
    }
    item.textOrdinal = reader.ReadStringOrOrdinal(&item.text);
    reader.Skip(reader.Read<WORD>());  // creation data
    return item;
}

}  // namespace

bool LoadDialogTemplate(UINT id, DialogTemplate* dialog) {
    HRSRC found = ::FindResourceW(ResourceInstance(), MAKEINTRESOURCEW(id), RT_DIALOG);
    HGLOBAL loaded = found != nullptr ? ::LoadResource(ResourceInstance(), found) : nullptr;
    const BYTE* data =
        loaded != nullptr ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        return false;
    }
    Reader reader(data);
    const WORD version = reader.Read<WORD>();
    const WORD signature = reader.Read<WORD>();
    if (version != 1 || signature != 0xFFFF) {
        return false;
    }
    reader.Read<DWORD>();  // help id
    dialog->exStyle = reader.Read<DWORD>();
    dialog->style = reader.Read<DWORD>();
    const WORD count = reader.Read<WORD>();
    reader.Read<short>();  // x
    reader.Read<short>();  // y
    dialog->cx = reader.Read<short>();
    dialog->cy = reader.Read<short>();
    std::wstring unused;
    reader.ReadStringOrOrdinal(&unused);  // menu
    reader.ReadStringOrOrdinal(&unused);  // window class
    dialog->caption = reader.ReadString();
    if (dialog->style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog->pointSize = reader.Read<WORD>();
        reader.Read<WORD>();  // weight
        reader.Read<BYTE>();  // italic
        reader.Read<BYTE>();  // character set
        dialog->typeface = reader.ReadString();
    }
    dialog->items.clear();
    for (WORD i = 0; i < count; ++i) {
        dialog->items.push_back(ReadItem(reader));
    }
    return true;
}
