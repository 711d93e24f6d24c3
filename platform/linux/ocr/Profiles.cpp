// The engines of the settings profiles: which models a profile reads with, its custom words as
// the engine's user words, and the engine's start.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

#include "Engine.h"

namespace platform::tess {

namespace {

std::string findTessdata(const std::string& language) {
    static const std::array<const char*, 5> kPlaces{
        "/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
        "/usr/share/tessdata", "/usr/local/share/tessdata", "/usr/local/share/tesseract-ocr/5/tessdata"};
    std::error_code error;
    for (const char* place : kPlaces) {
        if (std::filesystem::is_regular_file(std::filesystem::path(place) / (language + ".traineddata"), error)) {
            return place;
        }
    }
    return {};
}

// Tesseract's model name for a language tag such as "en-US"; empty when unknown.
std::string modelName(const std::string& tag) {
    static const std::map<std::string, std::string> kModels{
        {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"},
        {"pt", "por"}, {"nl", "nld"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"},
        {"pl", "pol"}, {"cs", "ces"}, {"fi", "fin"}, {"ja", "jpn"}, {"zh", "chi_sim"}};
    std::string primary = tag.substr(0, tag.find_first_of("-_"));
    std::transform(primary.begin(), primary.end(), primary.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto found = kModels.find(primary);
    return found == kModels.end() ? std::string{} : found->second;
}

// "eng" or "eng+deu" for the requested languages; English when none is given.
std::string modelList(const std::vector<std::string>& languages) {
    std::string list;
    for (const auto& tag : languages) {
        const std::string model = modelName(tag);
        if (model.empty()) return {};
        if (("+" + list + "+").find("+" + model + "+") != std::string::npos) continue;
        if (!list.empty()) list += '+';
        list += model;
    }
    return list.empty() ? "eng" : list;
}

// The engine's dictionary holds single words: "On Call" adds "On" and "Call".
std::vector<std::string> dictionaryWords(const std::vector<std::string>& customWords) {
    std::set<std::string> seen;
    std::vector<std::string> words;
    for (const auto& phrase : customWords) {
        std::size_t start = 0;
        while (start < phrase.size()) {
            const std::size_t end = std::min(phrase.find(' ', start), phrase.size());
            std::string word = phrase.substr(start, end - start);
            if (!word.empty() && seen.insert(word).second) words.push_back(std::move(word));
            start = end + 1;
        }
    }
    return words;
}

// An anonymous in-memory file: the engine reads its word list by name at start-up, and this
// leaves nothing on disk to clean up.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& contents) : fd_(memfd_create("linewarden-words", MFD_CLOEXEC)) {
        std::size_t written = 0;
        while (fd_ >= 0 && written < contents.size()) {
            const ssize_t n = ::write(fd_, contents.data() + written, contents.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ok_ = fd_ >= 0 && written == contents.size();
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return ok_; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
    bool ok_ = false;
};

}  // namespace

Engine* TesseractRecognizer::Engines::forProfile(const RecognitionSettings& settings) {
    const std::string models = modelList(settings.languages);
    if (models.empty()) return nullptr;
    std::string key = models + (settings.usesLanguageCorrection ? "|dict|" : "|raw|");
    for (const auto& word : dictionaryWords(settings.customWords)) key += word + '\n';
    auto found = engines_.find(key);
    if (found == engines_.end()) {
        auto api = start(models, settings);
        found = engines_.emplace(key, api ? std::make_unique<Engine>(std::move(api), answerBudget_) : nullptr).first;
    }
    return found->second.get();
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractRecognizer::Engines::start(const std::string& models,
                                                                            const RecognitionSettings& settings) {
    // Every model must be there: the engine would otherwise start without the missing ones.
    const std::string datapath = findTessdata(models.substr(0, models.find('+')));
    if (datapath.empty()) return nullptr;
    for (std::size_t start = 0; start < models.size();) {
        const std::size_t end = std::min(models.find('+', start), models.size());
        std::error_code error;
        if (!std::filesystem::is_regular_file(
                std::filesystem::path(datapath) / (models.substr(start, end - start) + ".traineddata"), error)) {
            return nullptr;
        }
        start = end + 1;
    }

    std::string wordList;
    for (const auto& word : dictionaryWords(settings.customWords)) wordList += word + '\n';
    const MemoryFile words(wordList);

    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (!wordList.empty() && words.ok()) {
        names.push_back("user_words_file");
        values.push_back(words.path());
    }
    if (!settings.usesLanguageCorrection) {
        // Without correction the engine should not lean on its English word lists.
        names.insert(names.end(), {"load_system_dawg", "load_freq_dawg"});
        values.insert(values.end(), {"0", "0"});
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(datapath.c_str(), models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                  false) != 0) {
        return nullptr;
    }
    // Light-on-dark text is turned dark before the engine sees it; its own inverted second
    // reading of doubtful lines would only cost time.
    api->SetVariable("tessedit_do_invert", "0");
    return api;
}

std::string tessdataDirectory() { return findTessdata("eng"); }

}  // namespace platform::tess
