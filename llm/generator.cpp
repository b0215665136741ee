#include "generator.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "llama.h"

namespace llm {
namespace {

// The context is sized to the prompt plus the answer; batches of the prompt go in at this size.
constexpr std::uint32_t kBatch = 512;
// Below this many parameters one thread is faster than several waiting for each other at every step.
constexpr std::uint64_t kSmallModel = 100'000'000;

struct ContextFree {
  void operator()(llama_context* ctx) const { llama_free(ctx); }
};
struct SamplerFree {
  void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};

std::expected<std::string, std::string> prompt_text(const llama_model* model, const Request& request) {
  // Models without a template of their own get ChatML, the format of the models we ship for.
  const char* tmpl = llama_model_chat_template(model, nullptr);
  if (!tmpl) tmpl = "chatml";
  const llama_chat_message messages[] = {
      {"system", request.system.c_str()},
      {"user", request.user.c_str()},
  };
  std::vector<char> buffer(2 * (request.system.size() + request.user.size()) + 256);
  int32_t n = llama_chat_apply_template(tmpl, messages, 2, true, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (n > static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<std::size_t>(n));
    n = llama_chat_apply_template(tmpl, messages, 2, true, buffer.data(), static_cast<int32_t>(buffer.size()));
  }
  if (n < 0) return std::unexpected("The AI model's chat format is not supported.");
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::expected<std::vector<llama_token>, std::string> tokens_of(const llama_vocab* vocab, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::unexpected("The request is too long for the AI model.");
  const auto length = static_cast<int32_t>(text.size());
  int32_t n = -llama_tokenize(vocab, text.data(), length, nullptr, 0, true, true);
  if (n <= 0) return std::unexpected("The request is too long for the AI model.");
  std::vector<llama_token> tokens(static_cast<std::size_t>(n));
  if (llama_tokenize(vocab, text.data(), length, tokens.data(), n, true, true) != n)
    return std::unexpected("The request could not be read by the AI model.");
  return tokens;
}

// The path with the file it names: a model replaced on disk (a new download) is loaded anew.
std::string identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path;
  return path + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

Generator::Generator(int threads) : threads_(std::max(1, threads)) {}

Generator::~Generator() {
  if (model_) llama_model_free(model_);
}

std::expected<void, std::string> Generator::load(const std::string& path) {
  const std::string wanted = identity(path);
  if (model_ && loaded_ == wanted) return {};
  if (model_) llama_model_free(model_);
  model_ = nullptr;
  loaded_.clear();
  llama_model_params params = llama_model_default_params();
  params.n_gpu_layers = 0;
  // The split's second file is found beside the first under the split naming.
  model_ = llama_model_load_from_file(path.c_str(), params);
  // The back end knows this sentence (app/ai/helper.hpp): the file is then listed as not loadable.
  if (!model_) return std::unexpected("The AI model could not be loaded.");
  loaded_ = wanted;
  return {};
}

std::expected<std::string, std::string> Generator::answer(const Request& request) {
  if (request.model.empty()) return std::unexpected("The request names no AI model.");
  if (auto loaded = load(request.model); !loaded) return std::unexpected(loaded.error());
  const llama_vocab* vocab = llama_model_get_vocab(model_);

  auto prompt = prompt_text(model_, request);
  if (!prompt) return std::unexpected(prompt.error());
  auto tokens = tokens_of(vocab, *prompt);
  if (!tokens) return std::unexpected(tokens.error());

  // A context of the prompt plus the answer, never beyond what the model was trained for.
  const std::uint64_t needed = tokens->size() + static_cast<std::uint64_t>(request.max_tokens);
  const auto trained = static_cast<std::uint64_t>(std::max<int32_t>(0, llama_model_n_ctx_train(model_)));
  if (needed > trained || needed > UINT32_MAX) return std::unexpected("The request is too long for the AI model.");

  llama_context_params params = llama_context_default_params();
  params.n_ctx = static_cast<std::uint32_t>(needed);
  params.n_batch = std::min<std::uint32_t>(params.n_ctx, kBatch);
  params.n_ubatch = params.n_batch;
  params.n_seq_max = 1;
  const int threads = llama_model_n_params(model_) < kSmallModel ? 1 : threads_;
  params.n_threads = threads;
  params.n_threads_batch = threads;
  params.no_perf = true;
  std::unique_ptr<llama_context, ContextFree> ctx(llama_init_from_model(model_, params));
  if (!ctx) return std::unexpected("The AI model could not be started.");

  for (std::size_t at = 0; at < tokens->size(); at += params.n_batch) {
    const auto count = static_cast<int32_t>(std::min<std::size_t>(params.n_batch, tokens->size() - at));
    if (llama_decode(ctx.get(), llama_batch_get_one(tokens->data() + at, count)) != 0)
      return std::unexpected("The AI model could not read the request.");
  }

  std::unique_ptr<llama_sampler, SamplerFree> sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());

  std::string text;
  char piece[256];
  for (std::uint32_t made = 0; made < request.max_tokens; ++made) {
    llama_token token = llama_sampler_sample(sampler.get(), ctx.get(), -1);
    if (llama_vocab_is_eog(vocab, token)) break;
    const int32_t n = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, false);
    if (n > 0) text.append(piece, static_cast<std::size_t>(n));
    if (made + 1 == request.max_tokens) break;
    if (llama_decode(ctx.get(), llama_batch_get_one(&token, 1)) != 0)
      return std::unexpected("The AI model stopped while writing.");
  }
  return text;
}

}  // namespace llm
