// The AI model of the window tests: the phrase models the build writes under tests/ai/models,
// linked into an app's model folder in the place and under the names of the real download.
import { mkdir, symlink } from 'node:fs/promises';
import { dirname, join } from 'node:path';

import { executable } from './app.mjs';

const build = dirname(executable);
const modelName = 'qwen2.5-7b-instruct-q4_k_m';

// The two parts of the AI model as links to the phrase model `kind` ('clean', ...).
export async function installPhraseModel(app, kind) {
  const folder = join(app.dataDir, 'llm-models');
  await mkdir(folder, { recursive: true });
  for (const part of ['00001', '00002']) {
    const file = `${modelName}-${part}-of-00002.gguf`;
    await symlink(join(build, 'tests', 'ai', 'models', kind, file), join(folder, file));
  }
}
