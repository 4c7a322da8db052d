// SPDX-License-Identifier: MIT
// rfcard_docs: writes rfcard's manual page and bash completion from its command table, at build
// time, so that neither can say anything else than the parser does.
//   rfcard_docs manual TEMPLATE OUTPUT VERSION
//   rfcard_docs completion OUTPUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/rfcard/cli/manual.h"
#include "tools/rfcard/commands/command_table.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "rfcard_docs: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "manual" && argc == 5) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string templateText((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::cerr << "rfcard_docs: cannot read " << argv[2] << "\n";
            return 1;
        }
        const std::string manual =
            rfcard::RenderManual(templateText, rfcard::CommandTable(), argv[4]);
        return WriteText(argv[3], manual) ? 0 : 1;
    }
    if (what == "completion" && argc == 3) {
        return WriteText(argv[2], rfcard::RenderCompletion(rfcard::CommandTable())) ? 0 : 1;
    }
    std::cerr << "usage: rfcard_docs manual TEMPLATE OUTPUT VERSION | completion OUTPUT\n";
    return 1;
}
