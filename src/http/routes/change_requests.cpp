#include "http/routes/change_requests.hpp"

#include <boost/json.hpp>

#include "base/utf8.hpp"
#include "http/routes/form_body.hpp"
#include "http/routes/requested_folders.hpp"
#include "share/share_paths.hpp"

namespace tessaline::http {
namespace {

template <typename Params>
void addFields(ChangeFields& fields, const Params& params) {
    for (const auto& param : params) {
        if (param.key == "path") fields.paths.push_back(param.value);
        else if (param.key == "to" && !fields.to) fields.to = param.value;
        else if (param.key == "undo" && !fields.undo) fields.undo = param.value;
        else if (param.key == "permanent") fields.permanent = fields.permanent || param.value == "1";
    }
}

}  // namespace

// The fields of the address, and of the form body when there is one, handed to `answer`.
RequestStart withFields(const RouteCall& call, std::function<Reply(const ChangeFields& fields)> answer) {
    ChangeFields fields;
    addFields(fields, call.url.params());
    if (!isForm(call.request.header("Content-Type").value_or(""))) return answer(fields);
    return startFormBody(call.request, "", [fields, answer = std::move(answer)](const boost::urls::params_view& body) {
        ChangeFields all = fields;
        addFields(all, body);
        return answer(all);
    });
}

std::string jsonString(std::string_view text) {
    return boost::json::serialize(boost::json::string_view(sanitizeUtf8(text)));
}

TextReply jsonReply(std::string body) {
    return TextReply{200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                     std::move(body)};
}


// The path of the share that a normalised local path inside it names, with "/" between its names;
// "" for the share itself.
std::string sharePath(const std::string& root, const std::string& local) {
    if (local.size() <= root.size()) return {};
    std::string relative = local.substr(root.size());
    if constexpr (nativePathStyle == PathStyle::windows)
        for (char& c : relative)
            if (c == '\\') c = '/';
    if (relative.starts_with('/')) relative.erase(0, 1);
    return relative;
}


// The entry that request text names, inside the share even after every link on the way is
// resolved (the entry itself, a link or not, is not followed); or the answer that refuses it.
std::variant<ShareEntry, TextReply> existingEntry(const std::string& sharedDirectory, const std::string& requested) {
    const auto confined = share::confine(sharedDirectory, requested);
    if (!confined) return plainReply(403, "Access denied");
    const std::string root = normalizePath(sharedDirectory);
    ShareEntry entry;
    entry.path = sharePath(root, *confined);
    if (entry.path.empty()) return plainReply(400, "The shared folder itself cannot be renamed, moved or deleted");
    const std::size_t slash = entry.path.rfind('/');
    entry.sharedFolder = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
    entry.name = baseName(*confined);
    auto folder = writableFolder(sharedDirectory, entry.sharedFolder);
    if (auto* refusal = std::get_if<TextReply>(&folder)) return std::move(*refusal);
    entry.folder = std::move(std::get<std::string>(folder));
    std::error_code error;
    const auto realRoot = realPath(sharedDirectory, error);
    if (!realRoot) return plainReply(404, "Not found");
    // Through a link to the top, the folder of unfinished uploads has a path the check above passes.
    if (share::namesUploadWorkspace(*realRoot, entry.local())) return plainReply(403, "Access denied");
    entry.kind = statNoFollow(entry.local(), error).kind;
    if (error || entry.kind == FileKind::missing) return plainReply(404, "Not found: " + printableText(entry.path));
    return entry;
}

std::string joinedSharePath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace tessaline::http
