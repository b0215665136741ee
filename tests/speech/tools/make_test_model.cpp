// Writes a tiny whisper model that the real loader accepts and whose decoder prints one chosen
// phrase for any audio, so the whole recognition road can run without real speech weights.
//
//   make_test_model <model with vocabulary> <output.bin> "<phrase>"
//
// The vocabulary and mel filters are copied from the given model file (which may hold no
// weights). The network has 64 dimensions and one layer: the encoder's output is zero, attention
// contributes nothing, each phrase token has a one-hot embedding, and the decoder's feed-forward
// layer maps each token to the next one of the phrase (the no-timestamps token, which ends the
// decoder's prompt, to the first; the last to end-of-text).
#include <whisper.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kState = 64;
constexpr int kAudioCtx = 64;  // the encoder looks at the first 1.28 s only: its output is zero anyway
constexpr int kTextCtx = 448;
constexpr float kScale = 20.0f;  // embedding length: sets the logit of the intended token
constexpr float kGain = 100.0f;  // feed-forward output: dominates the residual input

struct Tensor {
  std::string name;
  std::vector<int32_t> ne;
  std::vector<float> data;
  bool half = false;  // matrices are stored in 16-bit floats, as the loader expects for ftype 1
};

// IEEE half-precision bits of a float that is exactly representable (all values used here are).
uint16_t to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  const uint32_t mant = (x >> 13) & 0x3FFu;
  if ((x & 0x7FFFFFFFu) == 0) return static_cast<uint16_t>(sign);
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exp) << 10) | mant);
}

Tensor zeros(std::string name, std::vector<int32_t> ne) {
  std::size_t n = 1;
  for (auto d : ne) n *= static_cast<std::size_t>(d);
  return Tensor{std::move(name), std::move(ne), std::vector<float>(n, 0.0f)};
}

Tensor filled(std::string name, std::vector<int32_t> ne, float v) {
  Tensor t = zeros(std::move(name), std::move(ne));
  for (auto& x : t.data) x = v;
  return t;
}

template <class T>
bool read(std::ifstream& in, T& v) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&v), sizeof v));
}

void drop(enum ggml_log_level, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_test_model <model with vocabulary> <output.bin> <phrase>\n");
    return 2;
  }
  whisper_log_set(drop, nullptr);
  const std::string source = argv[1], target = argv[2], phrase = argv[3];

  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(source.c_str(), cp);
  if (!ctx) {
    std::fprintf(stderr, "make_test_model: cannot load %s\n", source.c_str());
    return 1;
  }
  std::vector<whisper_token> tokens(256);
  const int n = whisper_tokenize(ctx, phrase.c_str(), tokens.data(), static_cast<int>(tokens.size()));
  if (n <= 0) {
    std::fprintf(stderr, "make_test_model: cannot tokenize the phrase\n");
    return 1;
  }
  tokens.resize(static_cast<std::size_t>(n));
  const whisper_token start = whisper_token_not(ctx), end = whisper_token_eot(ctx);
  whisper_free(ctx);

  // Each token's direction in the embedding space; the decoder's state depends only on the
  // current token, so a phrase token may not appear twice.
  std::map<whisper_token, int> dir;
  std::vector<whisper_token> chain{start};
  chain.insert(chain.end(), tokens.begin(), tokens.end());
  chain.push_back(end);
  for (auto t : chain) {
    if (dir.count(t)) {
      std::fprintf(stderr, "make_test_model: token %d appears twice in the phrase\n", t);
      return 1;
    }
    const int d = static_cast<int>(dir.size());
    dir[t] = d;
  }
  if (static_cast<int>(dir.size()) > kState) {
    std::fprintf(stderr, "make_test_model: phrase too long\n");
    return 1;
  }

  // Header, mel filters and vocabulary of the source file.
  std::ifstream in(source, std::ios::binary);
  uint32_t magic = 0;
  int32_t hp[11];
  read(in, magic);
  for (auto& h : hp) read(in, h);
  int32_t n_mel = 0, n_fft = 0;
  read(in, n_mel);
  read(in, n_fft);
  std::vector<float> filters(static_cast<std::size_t>(n_mel) * static_cast<std::size_t>(n_fft));
  in.read(reinterpret_cast<char*>(filters.data()), static_cast<std::streamsize>(filters.size() * sizeof(float)));
  int32_t n_words = 0;
  read(in, n_words);
  std::vector<std::string> words(static_cast<std::size_t>(n_words));
  for (auto& w : words) {
    uint32_t len = 0;
    read(in, len);
    w.resize(len);
    in.read(w.data(), len);
  }
  if (!in || magic != 0x67676d6c) {
    std::fprintf(stderr, "make_test_model: %s is not a whisper model\n", source.c_str());
    return 1;
  }
  const int32_t n_vocab = hp[0], n_mels = hp[9];

  std::vector<Tensor> ts;
  const int ff = 4 * kState;
  // Encoder: all zero, so its output (after a zero-weight final norm) is zero.
  ts.push_back(zeros("encoder.positional_embedding", {kState, kAudioCtx}));
  ts.push_back(zeros("encoder.conv1.weight", {3, n_mels, kState}));
  ts.push_back(zeros("encoder.conv1.bias", {1, kState}));
  ts.push_back(zeros("encoder.conv2.weight", {3, kState, kState}));
  ts.push_back(zeros("encoder.conv2.bias", {1, kState}));
  ts.push_back(zeros("encoder.ln_post.weight", {kState}));
  ts.push_back(zeros("encoder.ln_post.bias", {kState}));
  auto block = [&](const std::string& p, bool cross, float mlp_ln) {
    ts.push_back(filled(p + "mlp_ln.weight", {kState}, mlp_ln));
    ts.push_back(zeros(p + "mlp_ln.bias", {kState}));
    ts.push_back(zeros(p + "mlp.0.weight", {kState, ff}));
    ts.push_back(zeros(p + "mlp.0.bias", {ff}));
    ts.push_back(zeros(p + "mlp.2.weight", {ff, kState}));
    ts.push_back(zeros(p + "mlp.2.bias", {kState}));
    for (std::string a : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      ts.push_back(zeros(p + a + "_ln.weight", {kState}));
      ts.push_back(zeros(p + a + "_ln.bias", {kState}));
      ts.push_back(zeros(p + a + ".query.weight", {kState, kState}));
      ts.push_back(zeros(p + a + ".query.bias", {kState}));
      ts.push_back(zeros(p + a + ".key.weight", {kState, kState}));
      ts.push_back(zeros(p + a + ".value.weight", {kState, kState}));
      ts.push_back(zeros(p + a + ".value.bias", {kState}));
      ts.push_back(zeros(p + a + ".out.weight", {kState, kState}));
      ts.push_back(zeros(p + a + ".out.bias", {kState}));
    }
  };
  block("encoder.blocks.0.", false, 0.0f);

  ts.push_back(zeros("decoder.positional_embedding", {kState, kTextCtx}));
  Tensor te = zeros("decoder.token_embedding.weight", {kState, n_vocab});
  for (auto [tok, d] : dir) te.data[static_cast<std::size_t>(tok) * kState + static_cast<std::size_t>(d)] = kScale;
  ts.push_back(std::move(te));
  ts.push_back(filled("decoder.ln.weight", {kState}, 1.0f));
  ts.push_back(zeros("decoder.ln.bias", {kState}));
  block("decoder.blocks.0.", true, 1.0f);
  // Feed-forward: hidden unit d(a) fires for token a (its normalised component is about 7.9,
  // every other token's about -0.13; the bias of -4 separates them) and writes onto d(next(a)).
  for (auto& t : ts) {
    if (t.name == "decoder.blocks.0.mlp.0.weight") {
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const int d = dir[chain[i]];
        t.data[static_cast<std::size_t>(d) * kState + static_cast<std::size_t>(d)] = 1.0f;
      }
    } else if (t.name == "decoder.blocks.0.mlp.0.bias") {
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) t.data[static_cast<std::size_t>(dir[chain[i]])] = -4.0f;
    } else if (t.name == "decoder.blocks.0.mlp.2.weight") {
      for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const int from = dir[chain[i]], to = dir[chain[i + 1]];
        t.data[static_cast<std::size_t>(to) * ff + static_cast<std::size_t>(from)] = kGain;
      }
    }
  }

  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  auto put = [&](const auto& v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  put(magic);
  const int32_t h[11] = {n_vocab, kAudioCtx, kState, 1, 1, kTextCtx, kState, 1, 1, n_mels, 1};
  for (auto v : h) put(v);
  put(n_mel);
  put(n_fft);
  out.write(reinterpret_cast<const char*>(filters.data()), static_cast<std::streamsize>(filters.size() * sizeof(float)));
  put(n_words);
  for (const auto& w : words) {
    put(static_cast<uint32_t>(w.size()));
    out.write(w.data(), static_cast<std::streamsize>(w.size()));
  }
  for (auto& t : ts) {
    // The loader's matrix type follows ftype 1: convolutions, projections, feed-forward layers and
    // the token embedding in 16-bit floats; norms, biases and positional embeddings in 32-bit.
    t.half = t.ne.size() >= 2 && t.name.find("positional_embedding") == std::string::npos &&
             t.name.find(".bias") == std::string::npos;
    put(static_cast<int32_t>(t.ne.size()));
    put(static_cast<int32_t>(t.name.size()));
    put(static_cast<int32_t>(t.half ? 1 : 0));
    for (auto d : t.ne) put(d);
    out.write(t.name.data(), static_cast<std::streamsize>(t.name.size()));
    if (t.half) {
      std::vector<uint16_t> h(t.data.size());
      for (std::size_t i = 0; i < h.size(); ++i) h[i] = to_half(t.data[i]);
      out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size() * 2));
    } else {
      out.write(reinterpret_cast<const char*>(t.data.data()), static_cast<std::streamsize>(t.data.size() * sizeof(float)));
    }
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_test_model: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}
