/*
 * Supplies the calls that need no storage of their own: they forward to the virtual WriteFile and
 * ReadFile, whichever kind of tree stands behind them.
 */
#include "formats/FileTree.h"

#include "formats/ByteBuffer.h"
#include "formats/Notation.h"

namespace ambrin {

bool FileTree::WriteFile(const std::string& name, const ByteBuffer& buffer)
{
    return WriteFile(name, buffer.data(), buffer.length());
}

std::unique_ptr<NotationNode> FileTree::ReadNotation(const std::string& name)
{
    ByteBuffer text;
    if (!ReadFile(name, text).empty())
        return nullptr;
    NotationReader reader(text);
    return ParseNotationEntry(reader);
}

} // namespace ambrin
