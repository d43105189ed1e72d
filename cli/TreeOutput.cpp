#include "TreeOutput.h"

#include "base/Encoding.h"
#include "tree/TreeTexts.h"
#include "tree/Workers.h"
#include "viewer/DefaultTree.h"
#include "viewer/SectionsTree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mirovar {

namespace {

// What one Windows-1251 byte becomes in the output, already in UTF-8: the texts go out in one
// pass, without a Windows-1251 copy of the whole output in between.
struct TPiece {
    char bytes[7] = {};
    std::uint8_t length = 0;
};
using TPieces = std::array<TPiece, 256>;

bool IsControl(unsigned char u) {
    // Also DEL and the one C1 control Windows-1251 maps to: none reaches a terminal.
    return u < 0x20 || u == 0x7F || u == 0x98;
}

TPiece PieceOf(std::string_view text) {
    TPiece piece;
    std::memcpy(piece.bytes, text.data(), text.size());
    piece.length = static_cast<std::uint8_t>(text.size());
    return piece;
}

// Text lines: controls escaped as EscapeControls writes them, the rest as Win1251ToUtf8 does.
const TPieces kTextPieces = [] {
    TPieces pieces;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        pieces[b] = PieceOf(Win1251ToUtf8(EscapeControls(std::string_view(&c, 1))));
    }
    return pieces;
}();

// JSON strings: quote and backslash escaped, controls as \u00XX.
const TPieces kJsonPieces = [] {
    TPieces pieces;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const auto u = static_cast<unsigned char>(b);
        if (c == '"' || c == '\\') {
            pieces[b] = PieceOf(std::string{'\\', c});
        } else if (IsControl(u)) {
            static constexpr char kHex[] = "0123456789abcdef";
            pieces[b] = PieceOf(std::string("\\u00") + kHex[u >> 4] + kHex[u & 0x0F]);
        } else {
            pieces[b] = PieceOf(Win1251ToUtf8(std::string_view(&c, 1)));
        }
    }
    return pieces;
}();

// An output buffer written through a pointer: each byte of a text costs one table look-up.
class TOutput {
public:
    explicit TOutput(std::size_t expected) { out_.resize(expected + kSlack); }

    void Append(std::string_view text) {
        Room(text.size());
        std::memcpy(out_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Append(char c) {
        Room(1);
        out_[used_++] = c;
    }
    void Indent(std::size_t count) {
        Room(count);
        std::memset(out_.data() + used_, ' ', count);
        used_ += count;
    }
    void Convert(std::string_view win1251, const TPieces& pieces) {
        // No byte gives more than 6: room for them all, then each piece copied whole.
        Room(win1251.size() * 6);
        char* at = out_.data() + used_;
        for (const char c : win1251) {
            const TPiece& piece = pieces[static_cast<unsigned char>(c)];
            std::memcpy(at, piece.bytes, sizeof piece.bytes);
            at += piece.length;
        }
        used_ = static_cast<std::size_t>(at - out_.data());
    }
    std::string Take() {
        out_.resize(used_);
        return std::move(out_);
    }

private:
    // Pieces are copied 7 bytes at a time, whatever their length.
    static constexpr std::size_t kSlack = 8;

    void Room(std::size_t n) {
        if (out_.size() - used_ >= n + kSlack) return;
        out_.resize(std::max(out_.size() * 2, used_ + n + kSlack));
    }

    std::string out_;
    std::size_t used_ = 0;
};

// Room for the output in one go: Cyrillic letters take two bytes; the text form indents by
// two per level, the JSON form spends its keys and brackets on each node.
std::size_t ExpectedSize(const TDisplayNode& root, bool json) {
    std::size_t size = 0;
    WalkDescendants(root, [&](const TDisplayNode& node, std::size_t depth) {
        size += 2 * node.Text().size();
        if (!json)
            size += 2 * depth + 1;
        else
            size += sizeof "{\"text\":\"\",\"children\":[]}," +
                    (node.Info() ? node.Info()->Guid.size() + sizeof ",\"id\":\"\"" +
                                       sizeof ",\"dbname\":\"_Reference000000\""
                                 : 0);
    });
    return size;
}

void AppendJsonString(TOutput& out, std::string_view win1251) {
    out.Append('"');
    out.Convert(win1251, kJsonPieces);
    out.Append('"');
}

// A node's object up to its children, which follow, then "]}".
void AppendJsonHead(TOutput& out, const TDisplayNode& node, const TNodeDBName& dbname) {
    out.Append("{\"text\":");
    AppendJsonString(out, node.Text());
    if (const TNodeInfo* info = node.Info()) {
        out.Append(",\"id\":\"");
        for (const char c : info->Guid)
            out.Append(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        out.Append('"');
        if (dbname) {
            if (const std::string_view name = dbname(*info); !name.empty()) {
                out.Append(",\"dbname\":");
                AppendJsonString(out, name);
            }
        }
    }
    out.Append(",\"children\":[");
}

// Written with an explicit stack: display trees are shallow, but nothing here relies on it.
void AppendNode(TOutput& out, const TDisplayNode& start, const TNodeDBName& dbname) {
    struct TFrame {
        const TDisplayNode* node;
        std::size_t next;
    };
    std::vector<TFrame> stack;
    auto open = [&](const TDisplayNode& node) {
        AppendJsonHead(out, node, dbname);
        stack.push_back({&node, 0});
    };
    open(start);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next == frame.node->ChildCount()) {
            out.Append("]}");
            stack.pop_back();
            continue;
        }
        if (frame.next > 0) out.Append(',');
        open(frame.node->Child(frame.next++));
    }
}

} // namespace

std::string JsonString(std::string_view win1251) {
    TOutput out(win1251.size() * 2 + 2);
    AppendJsonString(out, win1251);
    return out.Take();
}

namespace {

void LineTo(TOutput& out, const TDisplayNode& node, std::size_t depth) {
    out.Indent(2 * depth);
    out.Convert(node.Text(), kTextPieces);
    out.Append('\n');
}

// The descendants of `root`, its children at `depth`.
void TextTo(TOutput& out, const TDisplayNode& root, std::size_t depth = 0) {
    WalkDescendants(root, [&](const TDisplayNode& node, std::size_t below) {
        LineTo(out, node, depth + below);
    });
}

void JsonTo(TOutput& out, const TDisplayNode& root, const TNodeDBName& dbname) {
    if (root.ChildCount() == 1) {
        AppendNode(out, root.Child(0), dbname);
    } else {
        out.Append('[');
        for (std::size_t i = 0; i < root.ChildCount(); ++i) {
            if (i > 0) out.Append(',');
            AppendNode(out, root.Child(i), dbname);
        }
        out.Append(']');
    }
    out.Append('\n');
}

} // namespace

std::string TreeAsText(const TDisplayNode& root) {
    TOutput out(ExpectedSize(root, false));
    TextTo(out, root);
    return out.Take();
}

std::string TreeAsJson(const TDisplayNode& root, const TNodeDBName& dbname) {
    TOutput out(ExpectedSize(root, true));
    JsonTo(out, root, dbname);
    return out.Take();
}

namespace {

// A printed tree cut into parts that print independently, in order: the nodes near the top
// one by one, each node below them with its whole subtree, so that the subtrees are printed
// side by side. Objects sit two levels below the top nodes, under their sections.
constexpr std::size_t kWholeDepth = 2;
// Parts printed as one piece, and pieces held at once: a piece of objects with their
// attributes is some tens of kilobytes, so that a few megabytes stand in memory at a time.
constexpr std::size_t kPartsPerPiece = 16;
constexpr std::size_t kPiecesAtOnce = 32;
constexpr std::size_t kPieceRoom = 64 << 10;

struct TPart {
    enum EKind : std::uint8_t { Open, Whole, Close, Literal };
    EKind kind;
    // Whether a comma goes first: the JSON form's separator of siblings.
    bool comma = false;
    std::size_t depth = 0;
    const TDisplayNode* node = nullptr;
    const char* literal = nullptr;
};

void AddParts(std::vector<TPart>& parts, const TDisplayNode& node, std::size_t depth, bool comma,
              bool json) {
    if (depth >= kWholeDepth) {
        parts.push_back({TPart::Whole, comma, depth, &node});
        return;
    }
    parts.push_back({TPart::Open, comma, depth, &node});
    for (std::size_t i = 0; i < node.ChildCount(); ++i)
        AddParts(parts, node.Child(i), depth + 1, json && i > 0, json);
    parts.push_back({TPart::Close, false, depth, &node});
}

std::vector<TPart> PartsOf(const TDisplayNode& root, bool json) {
    std::vector<TPart> parts;
    if (json && root.ChildCount() == 1) {
        AddParts(parts, root.Child(0), 0, false, json);
    } else {
        if (json) parts.push_back({TPart::Literal, false, 0, nullptr, "["});
        for (std::size_t i = 0; i < root.ChildCount(); ++i)
            AddParts(parts, root.Child(i), 0, json && i > 0, json);
        if (json) parts.push_back({TPart::Literal, false, 0, nullptr, "]"});
    }
    if (json) parts.push_back({TPart::Literal, false, 0, nullptr, "\n"});
    return parts;
}

void PrintPart(TOutput& out, const TPart& part, bool json, const TNodeDBName& dbname) {
    if (part.comma) out.Append(',');
    switch (part.kind) {
    case TPart::Literal:
        out.Append(std::string_view(part.literal));
        break;
    case TPart::Open:
        if (json)
            AppendJsonHead(out, *part.node, dbname);
        else
            LineTo(out, *part.node, part.depth);
        break;
    case TPart::Whole:
        if (json) {
            AppendNode(out, *part.node, dbname);
        } else {
            LineTo(out, *part.node, part.depth);
            TextTo(out, *part.node, part.depth + 1);
        }
        break;
    case TPart::Close:
        if (json) out.Append("]}");
        break;
    }
}

// Items 0 .. count - 1, each printed by print(out, i, lines), kPartsPerPiece to a piece: the
// pieces are made side by side and handed to `sink` in their order, a few at a time, each
// followed by taken(lines) with the lines its items gave beside their rows.
template <class Print, class Taken>
void WriteInPieces(TWorkers& workers, std::size_t count, Print&& print, const TOutputSink& sink,
                   Taken&& taken) {
    struct TPrinted {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::size_t pieces = (count + kPartsPerPiece - 1) / kPartsPerPiece;
    BuildInOrder<TPrinted>(
        workers, pieces,
        [&](std::size_t piece) {
            TOutput out(kPieceRoom);
            TPrinted printed;
            const std::size_t end = std::min(count, (piece + 1) * kPartsPerPiece);
            for (std::size_t i = piece * kPartsPerPiece; i < end; ++i)
                print(out, i, printed.lines);
            printed.text = out.Take();
            return printed;
        },
        [&](TPrinted&& piece) {
            if (!piece.text.empty()) sink(piece.text);
            taken(piece.lines);
        },
        kPiecesAtOnce);
}

template <class Print>
void WriteInPieces(TWorkers& workers, std::size_t count, Print&& print, const TOutputSink& sink) {
    WriteInPieces(
        workers, count,
        [&](TOutput& out, std::size_t i, std::vector<std::string>&) { print(out, i); }, sink,
        [](std::vector<std::string>&) {});
}

} // namespace

void WriteTree(const TDisplayNode& root, bool json, const TOutputSink& sink,
               const TNodeDBName& dbname) {
    const std::vector<TPart> parts = PartsOf(root, json);
    TWorkers workers;
    WriteInPieces(
        workers, parts.size(),
        [&](TOutput& out, std::size_t i) { PrintPart(out, parts[i], json, dbname); }, sink);
}

namespace {

// Rows printed as TextTo prints a display tree, as a builder adds them. A node stands for the
// row just printed and prints the rows added to it one level deeper.
class TTextRow {
public:
    TTextRow(TOutput& out, std::size_t depth) : out_(&out), depth_(depth) {}

    TTextRow AddChild(std::string_view text) { return AddJoinedChild({text}); }
    TTextRow AddJoinedChild(std::initializer_list<std::string_view> pieces) {
        out_->Indent(2 * depth_);
        for (std::string_view piece : pieces)
            out_->Convert(piece, kTextPieces);
        out_->Append('\n');
        return {*out_, depth_ + 1};
    }
    // A display tree keeps such a row once; printed, it is a row like any other.
    TTextRow AddSharedChild(std::initializer_list<std::string_view> pieces) {
        return AddJoinedChild(pieces);
    }
    std::size_t Depth() const { return depth_; }

private:
    TOutput* out_;
    std::size_t depth_;
};

// Prints rows as a builder adds them: those of the groups as they come, the objects of a list
// in pieces made side by side.
class TStraightRows {
public:
    explicit TStraightRows(const TOutputSink& sink) : sink_(sink) {}
    TStraightRows(const TStraightRows&) = delete;
    TStraightRows& operator=(const TStraightRows&) = delete;

    TTextRow Row(std::size_t depth) { return {head_, depth}; }
    // add(parent, object, lines) for every object of `list`, as a builder's `each` does, and
    // taken(lines) after each piece of them, in order.
    template <class TList, class Add, class Taken>
    void Each(const TTextRow& group, const TList& list, Add&& add, Taken&& taken) {
        // The rows so far go first.
        Flush();
        WriteInPieces(
            workers_, list.Count(),
            [&](TOutput& out, std::size_t i, std::vector<std::string>& lines) {
                TTextRow parent(out, group.Depth());
                add(parent, list.Items(i), lines);
            },
            sink_, taken);
    }
    void Flush() {
        if (std::string rows = head_.Take(); !rows.empty()) sink_(rows);
        head_ = TOutput(kPieceRoom);
    }

private:
    const TOutputSink& sink_;
    TOutput head_{kPieceRoom};
    TWorkers workers_;
};

} // namespace

void WriteDefaultTree(const TMetaConfig& config, const TOutputSink& sink) {
    TStraightRows rows(sink);
    TTextRow top = rows.Row(0).AddChild(TreeTexts().Metadata);
    AddDefaultTree(config, top, [&](TTextRow& group, const auto& list, auto&& add) {
        rows.Each(
            group, list,
            [&](TTextRow& parent, const auto& object, std::vector<std::string>&) {
                add(parent, object);
            },
            [](std::vector<std::string>&) {});
    });
    rows.Flush();
}

void WriteSectionsTree(std::string_view top, const TMetaConfig& config,
                       const TSectionsTreeNames& names, const TOutputSink& sink) {
    TStraightRows rows(sink);
    TTextRow node = rows.Row(0).AddChild(top);
    AddSections(config, node, names,
                [&](TTextRow& group, const auto& list, auto&& add, auto&& taken) {
                    rows.Each(group, list, add, taken);
                });
    rows.Flush();
}

void WriteExtensionsTree(const std::vector<TExtensionTree>& extensions,
                         const TSectionsTreeNames& names, const TOutputSink& sink) {
    TStraightRows rows(sink);
    TTextRow top = rows.Row(1);
    AddExtensions(extensions, top, names,
                  [&](TTextRow& group, const auto& list, auto&& add, auto&& taken) {
                      rows.Each(group, list, add, taken);
                  });
    rows.Flush();
}

} // namespace mirovar
