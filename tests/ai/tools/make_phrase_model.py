#!/usr/bin/python3
"""Writes a tiny Qwen2 model that answers every chat with one chosen phrase (a "phrase model").

The model has the vocabulary of llama.cpp's models/ggml-vocab-qwen2.gguf and one layer:
- every token of interest has a one-hot embedding (block A);
- a single attention head attends to the previous position only (constant query and key
  biases whose rotary dot product peaks at a distance of one), copying the previous token's
  one-hot into block B;
- the feed-forward layer has one unit per (previous, current) pair of the phrase, which fires
  only when both match and writes the next token's one-hot into block C;
- the output matrix reads block C, so greedy sampling follows the phrase token by token, from
  the "assistant" line feed that ends every chat prompt to <|im_end|>.

The model is written as two split GGUF files and both are padded (sparsely) to the given sizes,
so that the application counts them as the catalogue's AI model.

With --endless the phrase repeats without end (for measuring generation speed: the answer is
always exactly max_tokens long).

usage: make_phrase_model.py --vocab ggml-vocab-qwen2.gguf --out DIR --phrase TEXT
                            --name qwen2.5-7b-instruct-q4_k_m --sizes 3993201344,689872288 [--endless]
"""
import argparse
import os
import sys

import numpy as np

CONTEXT = 16384  # the model's context length; the previous-token head is checked up to it


def bytes_to_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, map(chr, cs)))


def segment(phrase, tokens, types):
    """The phrase as vocabulary tokens, longest match first (any split the detokenizer joins back)."""
    table = bytes_to_unicode()
    text = "".join(table[b] for b in phrase.encode("utf-8"))
    ids = {t: i for i, t in enumerate(tokens) if types[i] == 1}
    longest = max(len(t) for t in ids)
    out, at = [], 0
    while at < len(text):
        for length in range(min(longest, len(text) - at), 0, -1):
            piece = text[at:at + length]
            if piece in ids:
                out.append(ids[piece])
                at += length
                break
        else:
            sys.exit(f"no token for {text[at:]!r}")
    return out


def previous_token_head(head_dim, base, margin):
    """Query and key biases whose attention score peaks at the previous position by `margin`."""
    half = head_dim // 2
    theta = base ** (-np.arange(half) * 2.0 / head_dim)
    offsets = np.arange(0, CONTEXT + 1, dtype=np.float64) - 1.0  # distance minus one
    gap = (1.0 - np.cos(np.outer(offsets, theta))).sum(axis=1)
    gap[1] = np.inf  # the previous position itself
    weight = margin / gap.min()
    scale = 1.0 / np.sqrt(head_dim)  # llama.cpp's attention scale
    amplitude = np.sqrt(weight / scale)
    q = np.zeros(head_dim, dtype=np.float32)
    k = np.zeros(head_dim, dtype=np.float32)
    q[:half] = amplitude
    k[:half] = amplitude * np.cos(theta)
    k[half:] = amplitude * np.sin(theta)
    return q, k


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vocab", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--phrase", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--sizes", required=True)
    parser.add_argument("--endless", action="store_true")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(args.vocab)), "..", "gguf-py"))
    import gguf

    vocab = gguf.GGUFReader(args.vocab)
    def field(key):
        return vocab.fields[key].contents()
    tokens = field("tokenizer.ggml.tokens")
    types = field("tokenizer.ggml.token_type")
    index = {t: i for i, t in enumerate(tokens)}

    phrase = args.phrase.replace("\\n", "\n")  # a written \n is a line break
    words = segment(phrase, tokens, types)
    ending = words[:2] if args.endless else [index["<|im_end|>"]]
    chain = [index["assistant"], index["Ċ"]] + words + ending
    pairs = {}
    for i in range(1, len(chain) - 1):
        key = (chain[i - 1], chain[i])
        if pairs.setdefault(key, chain[i + 1]) != chain[i + 1]:
            sys.exit(f"the phrase repeats the pair {tokens[key[0]]!r} {tokens[key[1]]!r} with different successors")
    interest = sorted(set(chain))
    slot = {t: i for i, t in enumerate(interest)}
    k = len(interest)
    n_embd = max(64, -(-3 * k // 32) * 32)
    n_ff = max(32, -(-len(pairs) // 32) * 32)
    n_vocab = len(tokens)
    base = 10000.0
    A, B, C = 0, k, 2 * k

    embd = np.zeros((n_vocab, n_embd), dtype=np.float32)
    for t in interest:
        embd[t, A + slot[t]] = 1.0
    # RMS norms: a one-hot (attention input) and a pair of ones (feed-forward input) become 1.
    attn_norm = np.full(n_embd, 1.0 / np.sqrt(n_embd), dtype=np.float32)
    ffn_norm = np.full(n_embd, np.sqrt(2.0 / n_embd), dtype=np.float32)
    q_bias, k_bias = previous_token_head(n_embd, base, margin=30.0)
    zero = np.zeros((n_embd, n_embd), dtype=np.float32)
    wv = np.zeros((n_embd, n_embd), dtype=np.float32)
    wo = np.zeros((n_embd, n_embd), dtype=np.float32)
    for i in range(k):
        wv[i, A + i] = 1.0      # value: the position's own one-hot
        wo[B + i, i] = 1.0      # written into block B of the next position
    gate = np.zeros((n_ff, n_embd), dtype=np.float32)
    up = np.zeros((n_ff, n_embd), dtype=np.float32)
    down = np.zeros((n_embd, n_ff), dtype=np.float32)
    for j, ((prev, cur), nxt) in enumerate(sorted(pairs.items())):
        gate[j, A + slot[cur]] = 8.0   # silu(8) when the current token matches, silu(0) = 0 otherwise
        up[j, B + slot[prev]] = 1.0    # times one only when the previous token matches
        down[C + slot[nxt], j] = 1.0
    output = np.zeros((n_vocab, n_embd), dtype=np.float32)
    for t in interest:
        output[t, C + slot[t]] = 10.0

    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, args.name + ".gguf")
    writer = gguf.GGUFWriter(path, "qwen2", split_max_tensors=14)
    writer.add_name("phrase model")
    writer.add_context_length(CONTEXT)
    writer.add_embedding_length(n_embd)
    writer.add_block_count(1)
    writer.add_feed_forward_length(n_ff)
    writer.add_head_count(1)
    writer.add_head_count_kv(1)
    writer.add_rope_freq_base(base)
    writer.add_layer_norm_rms_eps(1e-6)
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_Q8_0)
    writer.add_tokenizer_model(field("tokenizer.ggml.model"))
    writer.add_tokenizer_pre(field("tokenizer.ggml.pre"))
    writer.add_token_list(tokens)
    writer.add_token_types(types)
    writer.add_token_merges(field("tokenizer.ggml.merges"))
    writer.add_eos_token_id(index["<|im_end|>"])
    writer.add_bos_token_id(field("tokenizer.ggml.bos_token_id"))
    writer.add_pad_token_id(field("tokenizer.ggml.padding_token_id"))
    writer.add_add_bos_token(False)
    writer.add_chat_template(field("tokenizer.chat_template"))

    def q8(name, data):
        writer.add_tensor(name, gguf.quants.quantize(data, gguf.GGMLQuantizationType.Q8_0),
                          raw_dtype=gguf.GGMLQuantizationType.Q8_0)

    q8("token_embd.weight", embd)
    writer.add_tensor("output_norm.weight", np.ones(n_embd, dtype=np.float32))
    writer.add_tensor("blk.0.attn_norm.weight", attn_norm)
    writer.add_tensor("blk.0.attn_q.weight", zero)
    writer.add_tensor("blk.0.attn_q.bias", q_bias)
    writer.add_tensor("blk.0.attn_k.weight", zero)
    writer.add_tensor("blk.0.attn_k.bias", k_bias)
    writer.add_tensor("blk.0.attn_v.weight", wv)
    writer.add_tensor("blk.0.attn_v.bias", np.zeros(n_embd, dtype=np.float32))
    writer.add_tensor("blk.0.attn_output.weight", wo)
    writer.add_tensor("blk.0.ffn_norm.weight", ffn_norm)
    writer.add_tensor("blk.0.ffn_gate.weight", gate)
    writer.add_tensor("blk.0.ffn_up.weight", up)
    writer.add_tensor("blk.0.ffn_down.weight", down)
    q8("output.weight", output)  # the 15th tensor: the second file
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()

    sizes = [int(s) for s in args.sizes.split(",")]
    for part, size in enumerate(sizes, start=1):
        name = os.path.join(args.out, f"{args.name}-{part:05d}-of-{len(sizes):05d}.gguf")
        if os.path.getsize(name) > size:
            sys.exit(f"{name} is larger than {size} bytes")
        os.truncate(name, size)  # a hole: no disk space is used


if __name__ == "__main__":
    main()
