// The Recycle Bin through the shell, as Explorer deletes and restores: IFileOperation without any
// dialog. A progress sink refuses a deletion that would not go to the bin (a drive without one),
// so nothing is deleted for good unasked, and learns where the bin keeps what it took. COM is
// started for each call on the calling thread, which runs no other COM.
#include "base/recycle_bin.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "base/ascii_case.hpp"
#include "base/paths.hpp"

namespace tessaline {

namespace {

// Paths are UTF-8 in the records and messages of this program and wide strings towards the shell;
// these two helpers convert at that border.
std::wstring widePath(const std::string& path) { return pathFromUtf8(path).wstring(); }
std::string narrowPath(std::wstring_view path) { return utf8FromPath(std::filesystem::path(path)); }

// An HRESULT that wraps a Win32 error is unpacked to the plain code, so that it compares equal to
// ordinary system errors: 0x80070005 has facility 7 (FACILITY_WIN32) and becomes 5, access denied.
// Other values, such as 0x80004005, are kept whole.
std::error_code errorOf(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return {HRESULT_CODE(result), std::system_category()};
    return {static_cast<int>(result), std::system_category()};
}

std::string reasonOf(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return errorOf(result).message();
    // The longest text is 29 characters and its terminator, because a 32-bit result prints as
    // exactly eight hex digits.
    char text[64];
    std::snprintf(text, sizeof text, "The shell failed (0x%08lX)", static_cast<unsigned long>(result));
    return text;
}

// COM on this thread for the length of one call.
class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        // A second initialisation on the same thread returns S_FALSE, which is a success code and
        // needs its own CoUninitialize. A failed one, for example when the thread already runs
        // another threading model, must not be balanced.
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT result_;
};

// Holds one COM reference.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    // For calls that hand back a reference through a pointer argument. The old reference is
    // released first, so one object can be filled again and again, as the enumeration loop in
    // restoreFromTrash does.
    T** out() {
        reset();
        return &pointer_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    T* pointer_ = nullptr;
};

// Gives an empty string for a null item or one without a file system path; callers test for that
// instead of an error. The shell allocates the name, so it has to be freed with CoTaskMemFree once
// copied.
std::wstring fileSystemPathOf(IShellItem* item) {
    std::wstring path;
    PWSTR name = nullptr;
    if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
        path = name;
        ::CoTaskMemFree(name);
    }
    return path;
}

// Watches one operation: refuses a deletion that would not recycle, and keeps what the shell
// made of the item (its place in the bin, or where a move put it). Lives on the stack of the call.
class OperationWatch final : public IFileOperationProgressSink {
public:
    bool refusedForGood = false;
    // Stays S_OK until a Post callback reports, so an operation that never reached the item adds
    // no failure of its own in perform.
    HRESULT itemResult = S_OK;
    std::wstring madePath;

    IFACEMETHODIMP QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IFileOperationProgressSink) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object is a local variable that perform detaches before it goes out of scope, so
    // references are not counted: the fixed values never reach zero and nothing deletes it.
    // QueryInterface adds no reference for the same reason.
    IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
    IFACEMETHODIMP_(ULONG) Release() override { return 1; }

    IFACEMETHODIMP PreDeleteItem(DWORD flags, IShellItem*) override {
        // The shell sets this flag when it is about to recycle the item. Without it the deletion
        // would be permanent, and returning a failure here stops it before the item is touched.
        // The flag refusedForGood lets moveToTrash tell this refusal from other cancellations.
        if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
        refusedForGood = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    IFACEMETHODIMP PostDeleteItem(DWORD, IShellItem*, HRESULT result, IShellItem* made) override {
        itemResult = result;
        madePath = fileSystemPathOf(made);
        return S_OK;
    }
    // The counterpart for restoreFromTrash, whose operation is a move out of the bin; `made` is
    // the item at its new place, possibly under another name than the one asked for.
    IFACEMETHODIMP PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT result, IShellItem* made) override {
        itemResult = result;
        madePath = fileSystemPathOf(made);
        return S_OK;
    }

    // The interface requires the remaining callbacks too. They return S_OK because a failure from
    // a Pre callback would cancel the step it announces.
    IFACEMETHODIMP StartOperations() override { return S_OK; }
    IFACEMETHODIMP FinishOperations(HRESULT) override { return S_OK; }
    IFACEMETHODIMP PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    IFACEMETHODIMP PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
    IFACEMETHODIMP PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    IFACEMETHODIMP PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
    IFACEMETHODIMP PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
        return S_OK;
    }
    IFACEMETHODIMP PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    IFACEMETHODIMP PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
        return S_OK;
    }
    IFACEMETHODIMP UpdateProgress(UINT, UINT) override { return S_OK; }
    IFACEMETHODIMP ResetTimer() override { return S_OK; }
    IFACEMETHODIMP PauseTimer() override { return S_OK; }
    IFACEMETHODIMP ResumeTimer() override { return S_OK; }
};

// FOFX_EARLYFAILURE takes effect only together with FOF_NOERRORUI: with no dialog to ask in, the
// first error ends the operation.
constexpr DWORD quietFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR | FOFX_EARLYFAILURE;

// Runs one queued operation with `watch` told of it; the first failure of the whole.
HRESULT perform(IFileOperation* operation, OperationWatch& watch) {
    DWORD cookie = 0;
    HRESULT result = operation->Advise(&watch, &cookie);
    if (FAILED(result)) return result;
    result = operation->PerformOperations();
    // Must run whether or not the operation succeeded, since the shell would otherwise keep a
    // pointer to a watch on the caller's stack.
    operation->Unadvise(cookie);
    // PerformOperations can report success although the item itself failed or the operation was
    // aborted, so both are looked up and turned into a failure. An error from PerformOperations
    // itself takes precedence.
    if (SUCCEEDED(result) && FAILED(watch.itemResult)) result = watch.itemResult;
    BOOL aborted = FALSE;
    if (SUCCEEDED(result) && SUCCEEDED(operation->GetAnyOperationsAborted(&aborted)) && aborted)
        result = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    return result;
}

// A link is examined itself, not its target, so a dangling one counts as present. Whatever makes
// the query fail counts as absent.
bool isPresent(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A network folder never has a Recycle Bin: the shell would delete for good.
bool isOnNetwork(const std::wstring& path) {
    if (path.starts_with(L"\\\\") && !path.starts_with(L"\\\\?\\")) return true;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return false;
    return ::GetDriveTypeW(volume) == DRIVE_REMOTE;
}


}  // namespace

TrashOutcome moveToTrash(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromUtf8(path), error);
    if (error) return TrashOutcome::refused(TrashOutcome::Result::failed, error.message(), error);
    // The shell parses only full paths with backslashes; normalising also resolves dots, so
    // C:/a/../b becomes C:\b.
    const std::wstring wide = absolute.lexically_normal().wstring();
    if (!isPresent(wide)) {
        const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
        return TrashOutcome::refused(TrashOutcome::Result::failed, missing.message(), missing);
    }
    if (isOnNetwork(wide)) return TrashOutcome::refused(TrashOutcome::Result::noTrash, "This network folder has no Recycle Bin");

    // Declared before every Com object in this function, because locals are destroyed in reverse:
    // the references must be released before CoUninitialize runs.
    ComApartment apartment;
    Com<IFileOperation> operation;
    HRESULT result = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                        operation.outVoid());
    Com<IShellItem> item;
    // From here each step runs only if the ones before it succeeded, so `result` carries the first
    // failure down to the checks below.
    if (SUCCEEDED(result)) result = operation->SetOperationFlags(quietFlags | FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE);
    if (SUCCEEDED(result)) result = ::SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem, item.outVoid());
    if (SUCCEEDED(result)) result = operation->DeleteItem(item.get(), nullptr);
    OperationWatch watch;
    if (SUCCEEDED(result)) result = perform(operation.get(), watch);

    // Tested before the general failure, because the refusal also makes `result` a failure and
    // would otherwise be reported as a mere cancellation. The item must still be there for this
    // answer to hold.
    if (watch.refusedForGood && isPresent(wide)) return TrashOutcome::refused(TrashOutcome::Result::noTrash, "This drive has no Recycle Bin");
    // Shells that lack the file operation (Wine's, for one) have no Recycle Bin to offer.
    if (result == E_NOTIMPL && isPresent(wide))
        return TrashOutcome::refused(TrashOutcome::Result::noTrash, "This PC's shell offers no Recycle Bin");
    if (FAILED(result)) return TrashOutcome::refused(TrashOutcome::Result::failed, reasonOf(result), errorOf(result));
    if (isPresent(wide)) return TrashOutcome::refused(TrashOutcome::Result::failed, "The shell left it where it was");
    // The record is useless without this path, since restoreFromTrash finds the item by it. The
    // outcome is therefore a failure even though the item has left its place.
    if (watch.madePath.empty())
        return TrashOutcome::refused(TrashOutcome::Result::failed, "The shell deleted it but did not say where the Recycle Bin keeps it");
    TrashOutcome outcome;
    outcome.result = TrashOutcome::Result::trashed;
    outcome.record.originalPath = narrowPath(wide);
    outcome.record.keptAt = narrowPath(watch.madePath);
    outcome.record.deletedAt = std::chrono::system_clock::now();
    return outcome;
}

RestoreOutcome restoreFromTrash(const TrashRecord& record, const std::string& destination) {
    RestoreOutcome outcome;
    const std::wstring keptAt = widePath(record.keptAt);
    // Shared by the two ways an item can be missing: nothing exists at its stored path, or the bin
    // does not list it.
    auto gone = [&outcome] {
        outcome.result = RestoreOutcome::Result::gone;
        outcome.reason = "It is no longer in the Recycle Bin";
        return outcome;
    };
    if (keptAt.empty() || !isPresent(keptAt)) return gone();

    ComApartment apartment;
    // The bin's own item for what it keeps at `keptAt`: moving that one out is the bin's restore.
    Com<IShellItem> bin;
    Com<IEnumShellItems> items;
    HRESULT result = ::SHGetKnownFolderItem(FOLDERID_RecycleBinFolder, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                            bin.outVoid());
    // The Recycle Bin is a virtual folder that gathers the bins of all drives, so its items are
    // enumerated through the shell rather than by listing a directory.
    if (SUCCEEDED(result)) result = bin->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.outVoid());
    Com<IShellItem> found;
    // Next returns S_OK only while it delivers an item; S_FALSE at the end, like an error, stops
    // the loop with `found` still empty.
    for (Com<IShellItem> candidate; SUCCEEDED(result) && items->Next(1, candidate.out(), nullptr) == S_OK;) {
        // Windows paths ignore case, though only ASCII letters are folded here. An item without a
        // file system path yields an empty string, which cannot match because an empty keptAt was
        // turned away above.
        if (equalsIgnoringAsciiCase(narrowPath(fileSystemPathOf(candidate.get())), record.keptAt)) {
            *found.out() = candidate.get();
            // `candidate` and `found` each release the item when they are destroyed, so the copied
            // pointer needs a reference of its own.
            found->AddRef();
            break;
        }
    }
    if (FAILED(result)) {
        outcome.error = errorOf(result);
        outcome.reason = reasonOf(result);
        return outcome;
    }
    if (!found.get()) return gone();

    const std::filesystem::path target = pathFromUtf8(destination);
    // A name that is already taken is reported to the caller and the item stays in the bin; the
    // rename flag below covers only a name taken after this check.
    if (isPresent(target.wstring())) {
        outcome.error = std::make_error_code(std::errc::file_exists);
        outcome.reason = "Something is already at " + destination;
        return outcome;
    }
    Com<IFileOperation> operation;
    Com<IShellItem> folder;
    result = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, operation.outVoid());
    // A name taken meanwhile gets another beside it rather than being replaced.
    if (SUCCEEDED(result)) result = operation->SetOperationFlags(quietFlags | FOF_RENAMEONCOLLISION);
    if (SUCCEEDED(result))
        result = ::SHCreateItemFromParsingName(target.parent_path().wstring().c_str(), nullptr, IID_IShellItem,
                                               folder.outVoid());
    // The name is passed explicitly because the bin keeps the item under a name of its own, which
    // the move would otherwise carry over.
    if (SUCCEEDED(result))
        result = operation->MoveItem(found.get(), folder.get(), target.filename().wstring().c_str(), nullptr);
    OperationWatch watch;
    if (SUCCEEDED(result)) result = perform(operation.get(), watch);
    if (FAILED(result)) {
        outcome.error = errorOf(result);
        outcome.reason = reasonOf(result);
        return outcome;
    }
    outcome.result = RestoreOutcome::Result::restored;
    // May differ from `destination` when a collision made the shell choose another name, so the
    // caller should read the place from here.
    if (!watch.madePath.empty()) outcome.path = narrowPath(watch.madePath);
    return outcome;
}

std::string_view trashName() { return "Recycle Bin"; }

}  // namespace tessaline
