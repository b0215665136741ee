#pragma once
// Text generation for one request: the model named by the request (kept loaded between requests),
// its own chat template over the system and user messages, and greedy sampling up to a token limit.
//
//   Generator generator(threads);
//   auto text = generator.answer({"/models/part-00001-of-00002.gguf", system, user, 900});
//
// One request at a time; the helper's request loop is its only caller.
#include <cstdint>
#include <expected>
#include <string>

struct llama_model;

namespace llm {

struct Request {
  std::string model;  // path of the first file of a split GGUF model (or a single-file model)
  std::string system;
  std::string user;
  std::uint32_t max_tokens = 0;
};

class Generator {
 public:
  explicit Generator(int threads);
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // The generated text, or the sentence that says why there is none.
  std::expected<std::string, std::string> answer(const Request& request);

 private:
  std::expected<void, std::string> load(const std::string& path);

  int threads_;
  llama_model* model_ = nullptr;
  std::string loaded_;  // the path and the identity of the file behind it
};

}  // namespace llm
