/*
 * Draws a row per folder and turns clicks into a queued command, a cleared map or a saved file.
 * Draw asks Folder for each row's value every frame, so a choice stored by another thread appears
 * without any notice to the page. Folder, Save and the clear step each take directoriesLock for
 * themselves and release it before they finish, so none of them is called with the lock already
 * held. Choices live in the map at once; APPLY only writes them to disk.
 */
#include "ui/pages/DirectoriesView.h"

#include "engine/api/InterfaceServices.h"
#include "engine/api/ModuleAPI.h"
#include "formats/DirectoriesText.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <mutex>

namespace ambrin {

namespace {

constexpr char kDirectoriesFileName[] = "directories.txt";

} // namespace

DirectoriesView::DirectoriesView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_,
                                 std::function<void(const std::string&)> reveal_)
    : SettingsPage(mainAPI_, owner_, interface_), reveal(std::move(reveal_))
{
    ModuleAPI* own = GetAPI();
    if (own == nullptr)
        return;
    clearAll = own->NewButtonTexture("CLEAR ALL");
    for (int r = 0; r < kRows; ++r)
        rowButtons[static_cast<std::size_t>(r)] = own->NewButtonTexture(kRowTexts[static_cast<std::size_t>(r)]);
    for (SecretTexture*& field : fields)
        field = own->NewTexture(SecretTexture::kDrawnTexture);
    apply = own->NewButtonTexture("APPLY");
}

std::string DirectoriesView::Folder(const char* key)
{
    if (interface == nullptr)
        return {};
    const std::lock_guard guard(interface->directoriesLock);
    // Returns a copy, which the caller can use after the lock is gone. A missing key is added with
    // an empty value, so even this read can change the map.
    return interface->directories[key];
}

std::string DirectoriesView::Save()
{
    std::string text;
    if (interface != nullptr)
    {
        // The guard covers only the making of the text and ends before the file is written, so a
        // slow disk does not keep other threads from the map.
        const std::lock_guard guard(interface->directoriesLock);
        text = DirectoriesFileText(interface->directories);
    }
    else
    {
        std::map<std::string, std::string> none;
        text = DirectoriesFileText(none);
    }
    return WritePreferenceFile(kDirectoriesFileName, text);
}

bool DirectoriesView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList&)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    DrawLighting();
    SetSpriteColour(0xFF308D60u);
    DrawBackground(parent);

    for (int r = 0; r < kRows; ++r)
    {
        const std::size_t i = static_cast<std::size_t>(r);
        const float top = 0.2f + 0.05f * static_cast<float>(r);
        // DrawButton comes first in the condition so that the button is drawn even without an
        // interface; only the command depends on one.
        if (DrawButton(Place(parent, 0.1f, top, 0.2f, 0.05f), rowButtons[i], input) && interface != nullptr)
        {
            CommandRequest request;
            request.kind = InterfaceCommandKind::SelectFolder;
            request.threadName = "selectfolder";
            request.text = kRowKeys[i];
            interface->QueueCommand(request);
        }
        const std::string folder = Folder(kRowKeys[i]);
        SecretTexture* field = fields[i];
        // The field is repainted only when its text differs from the folder. The old layers are
        // cleared first, or the new path would be painted over the old one.
        if (field != nullptr && !field->HasText(folder.c_str()))
        {
            field->ClearLayers();
            field->PaintBox({0, 0, 1, 1}, 0, 0, 0.1f);
            field->PaintText(folder.c_str(), 2, 1, {0, 0.1f, 1, 0.8f}, 1.0f);
        }
        const SpriteEntry box = Place(parent, 0.3f, top, 0.6f, 0.05f);
        DrawField(box, field);
        if (!folder.empty() && reveal && input.clicked >= 1 && input.handled == 0 &&
            PointerInside(input, box.x, box.y, box.w, box.h))
            reveal(folder);
    }

    if (DrawButton(Place(parent, 0.1f, 0.45f, 0.2f, 0.05f), clearAll, input) && interface != nullptr)
    {
        // One lock spans the whole loop, so no other thread holding it sees a half-cleared set.
        // The saved file stays as it was until APPLY.
        const std::lock_guard guard(interface->directoriesLock);
        for (const char* key : kDirectoryKeys)
            interface->directories[key].clear();
    }

    bool open = true;
    if (DrawButton(Place(parent, 0.4f, 0.6f, 0.2f, 0.1f), apply, input))
    {
        // A failed save leaves the page open with the error, and the choices remain in the map for
        // another try.
        const std::string error = Save();
        if (error.empty())
            open = false;
        else
            ShowError(error);
    }
    DrawMessage(parent);
    return open;
}

} // namespace ambrin
