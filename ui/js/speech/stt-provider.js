// Speech provider ids as several console pages test them. Anything that is not one of the
// local engines (or "auto") counts as the hub provider, so an old or mistyped stored value
// never starts the local speech monitor by accident.
(function () {
  'use strict';

  const STT_PROVIDER_LOCAL = 'local-sherpa';
  const STT_PROVIDER_WHISPER = 'local-whisper';
  const STT_PROVIDER_HUB = 'hub-groq';
  const STT_PROVIDER_AUTO = 'stt-auto';

  function normalizeSttProvider(value) {
    const text = value === null || value === undefined ? '' : String(value).trim();
    if (text === STT_PROVIDER_LOCAL || text === STT_PROVIDER_WHISPER || text === STT_PROVIDER_AUTO) return text;
    if (!text) return STT_PROVIDER_AUTO;
    return STT_PROVIDER_HUB;
  }

  const usesLocalSttEngine = (p) => {
    const id = normalizeSttProvider(p);
    return id === STT_PROVIDER_LOCAL || id === STT_PROVIDER_WHISPER || id === STT_PROVIDER_AUTO;
  };
  const usesSherpaSttEngine = (p) => {
    const id = normalizeSttProvider(p);
    return id === STT_PROVIDER_LOCAL || id === STT_PROVIDER_AUTO;
  };
  const usesWhisperSttEngine = (p) => normalizeSttProvider(p) === STT_PROVIDER_WHISPER;
  const isSttAuto = (p) => normalizeSttProvider(p) === STT_PROVIDER_AUTO;

  window.SttProvider = {
    STT_PROVIDER_LOCAL,
    STT_PROVIDER_WHISPER,
    STT_PROVIDER_HUB,
    STT_PROVIDER_AUTO,
    normalizeSttProvider,
    usesLocalSttEngine,
    usesSherpaSttEngine,
    usesWhisperSttEngine,
    isSttAuto,
  };
})();
