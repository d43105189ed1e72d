#include "TreeOutput.h"

#include "container/Encoding.h"

#include <cstdio>
#include <vector>

namespace mirovar {

namespace {

void AppendJsonString(std::string& out, std::string_view win1251) {
    out += '"';
    for (const char c : win1251) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F || u == 0x98) {
            // Also DEL and the one C1 control Windows-1251 maps to: none reaches a terminal.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else if (u < 0x80) {
            out += c;
        } else {
            out += Win1251ToUtf8(std::string_view(&c, 1));
        }
    }
    out += '"';
}

} // namespace

std::string JsonString(std::string_view win1251) {
    std::string out;
    AppendJsonString(out, win1251);
    return out;
}

namespace {

// Written with an explicit stack: display trees are shallow, but nothing here relies on it.
void AppendNode(std::string& out, const TDisplayNode& start) {
    struct TFrame {
        const TDisplayNode* node;
        std::size_t next;
    };
    std::vector<TFrame> stack;
    auto open = [&](const TDisplayNode& node) {
        out += "{\"text\":";
        AppendJsonString(out, node.Text());
        if (node.Info()) {
            out += ",\"guid\":";
            AppendJsonString(out, node.Info()->Guid);
        }
        out += ",\"children\":[";
        stack.push_back({&node, 0});
    };
    open(start);
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next == frame.node->ChildCount()) {
            out += "]}";
            stack.pop_back();
            continue;
        }
        if (frame.next > 0) out += ',';
        open(frame.node->Child(frame.next++));
    }
}

} // namespace

std::string TreeAsText(const TDisplayNode& root) {
    return Win1251ToUtf8(DumpTree(root));
}

std::string TreeAsJson(const TDisplayNode& root) {
    std::string out;
    if (root.ChildCount() == 1) {
        AppendNode(out, root.Child(0));
    } else {
        out += '[';
        for (std::size_t i = 0; i < root.ChildCount(); ++i) {
            if (i > 0) out += ',';
            AppendNode(out, root.Child(i));
        }
        out += ']';
    }
    out += '\n';
    return out;
}

} // namespace mirovar
