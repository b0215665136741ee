// AI provider ids as the console pages test them. Anything that is not the local engine (or
// "auto") counts as the hub provider, so a stored value that is old or mistyped never starts
// the local engine's checks by accident.
(function () {
  'use strict';

  const LLM_PROVIDER_LOCAL = 'local-llm';
  const LLM_PROVIDER_AUTO = 'llm-auto';
  const LLM_PROVIDER_HUB = 'hub-groq';

  function normalizeLlmProvider(value) {
    const text = value === null || value === undefined ? '' : String(value).trim();
    if (text === LLM_PROVIDER_LOCAL || text === LLM_PROVIDER_AUTO) return text;
    return LLM_PROVIDER_HUB;
  }

  const usesLocalLlmEngine = (p) => {
    const id = normalizeLlmProvider(p);
    return id === LLM_PROVIDER_LOCAL || id === LLM_PROVIDER_AUTO;
  };

  window.LlmProvider = { LLM_PROVIDER_LOCAL, LLM_PROVIDER_AUTO, LLM_PROVIDER_HUB, normalizeLlmProvider, usesLocalLlmEngine };
})();
