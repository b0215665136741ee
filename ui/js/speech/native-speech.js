// The console's speech handler: starts and stops listening in the back end, lists the
// microphones, and turns the speech events into actions on the workspace. Actions run strictly
// one at a time in the order heard: two navigations at once share the on-screen position, and
// the slower one could send a stale verse live.
(function () {
  'use strict';

  const S = () => window.AppState || {};
  const home = () => window.Home || {};
  let running = false;
  let queue = Promise.resolve();

  function start(device) {
    running = true;
    return window.api.speechStart(device);
  }

  function stop() {
    if (!running) return;
    running = false;
    if (window.api) {
      window.api.speechStop().catch((err) => console.error('speech-stop failed:', err));
    }
  }

  async function listInputs() {
    const names = await window.api.listAudioInputs();
    return (Array.isArray(names) ? names : []).map((name) => ({
      kind: 'audioinput', deviceId: String(name), label: String(name), groupId: '',
    }));
  }

  // Each action starts once the one before it has settled; a failure is logged and the next
  // action still runs.
  function enqueue(action) {
    queue = queue.then(() => action()).catch((err) => console.error('Voice action failed:', err));
    return queue;
  }

  const voiceOptions = () => ({ previewOnly: !S().goStraightToLive, agent: 'SA' });
  const bookById = (id) => (Array.isArray(S().books) ? S().books : []).find((b) => b && b.id === id) || null;

  async function spotAction(spot) {
    if (!spot || !S().audioReadScriptureEnabled) return;
    const book = bookById(spot.bookId);
    if (!book) return;
    const verse = Number(spot.verse) >= 1 ? Number(spot.verse) : 1;
    await home().navigateToReference(book, Number(spot.chapter) || 1, verse, voiceOptions());
  }

  function searchRequest(text) {
    const terms = window.BiblicalTerms;
    const cue = terms && terms.patterns && terms.patterns.searchCue;
    if (!(cue instanceof RegExp)) return '';
    const re = new RegExp(cue.source, cue.flags.includes('i') ? cue.flags.replace('g', '') : `${cue.flags.replace('g', '')}i`);
    const match = re.exec(text);
    if (!match) return '';
    let request = text.slice(match.index + match[0].length).replace(/[.?!,]+$/, '');
    const filler = /^(?:\s*\b(?:for|me|the|some|a|verse|verses|scripture|scriptures|passage|passages|bible|about|on|concerning|regarding)\b)+/i;
    request = request.replace(filler, '');
    return request.trim();
  }

  async function finalTranscriptAction(text, inBook) {
    const h = home();
    h.addAudioRecognitionEntry('Heard', text, { agent: 'NA' });
    if (S().audioReadScriptureEnabled) {
      const consumed = await (async () => {
        const open = bookById(S().lastBookId);
        if (inBook && open) {
          const chapter = Number(inBook.chapter) || Number(S().lastChapter) || 1;
          await h.navigateToReference(open, chapter, inBook.verse, voiceOptions());
          return true;
        }
        if (await h.tryVoiceTranslation(text)) return true;
        if (await h.tryScriptureStreamCommand(text, { partial: false, commandsOnly: true, previewOnly: !S().goStraightToLive })) return true;
        return false;
      })();
      if (consumed) return;
    }
    const request = searchRequest(String(text || ''));
    if (request && S().audioVoiceSearchEnabled) {
      await h.runVoiceTopicSearch(request);
    }
  }

  function aiStatus(text) {
    const input = window.AudioInput;
    if (input) input.updateAiStatus(text);
    else {
      const line = document.getElementById('ai-system-status');
      if (line) line.textContent = text;
    }
  }

  function meter(percent, text) {
    const input = window.AudioInput;
    if (input) input.setMeter(percent, text);
  }

  function bind() {
    const api = window.api;
    if (!api) return;
    api.onSpeech('speech-heard', (payload) => {
      const p = payload || {};
      aiStatus(`Heard: ${p.text || ''}`);
      if (p.final) enqueue(() => finalTranscriptAction(String(p.text || ''), p.inBook || null));
    });
    api.onSpeech('speech-spot', (spot) => { enqueue(() => spotAction(spot)); });
    api.onSpeech('speech-level', (level) => {
      meter(Math.min(100, Math.round(Number(level) * 400)), 'Listening');
    });
    api.onSpeech('speech-status', (payload) => {
      const p = payload || {};
      aiStatus(String(p.detail || ''));
      // An error ends listening in the back end ("No microphone found.", an engine that failed
      // to load): the audio controls turn their switch back off and say why.
      const input = window.AudioInput;
      if (p.status === 'error' && running && input) {
        running = false;
        input.listeningFailed(String(p.detail || 'Audio input failed.'), p.model);
        return;
      }
      // The microphone is being opened: the model has loaded.
      if (p.status === 'opening' && input && typeof input.speechModelReady === 'function') input.speechModelReady();
      if (p.status === 'error' || p.status === 'silent') {
        window.setStatus(`Speech: ${p.detail || ''}`);
      }
    });
  }

  window.NativeSpeech = {
    start,
    stop,
    listInputs,
    enqueue,
    searchRequest,
    get running() { return running; },
  };
  bind();
})();
