// The console's reading of heard transcripts, without a browser: the vocabulary page script and
// the voice scripts run in a bare context, and each behaviour is a table of spoken texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { uiDir } from './support/browser.mjs';

const SCRIPTS = ['bible/biblical-terms.js', 'bible/translation-resolver.js', 'speech/book-voice-aliases.js', 'speech/voice-intent.js', 'speech/stt-provider.js'];

// `edit` rewrites a script's text before it runs (a changed vocabulary document).
function load(edit = (name, text) => text) {
  const window = {};
  const document = { readyState: 'complete', getElementById: () => null };
  const context = vm.createContext({ window, document, console });
  for (const name of SCRIPTS) {
    const text = edit(name, readFileSync(path.join(uiDir, 'js', name), 'utf8'));
    vm.runInContext(text, context, { filename: name });
  }
  return window;
}

const w = load();
const { VoiceIntent, BookVoiceAliases, TranslationResolver, SttProvider } = w;
const plain = (v) => JSON.parse(JSON.stringify(v));

const BOOKS = [
  { id: 'GEN', commonName: 'Genesis', numberOfChapters: 50 },
  { id: 'JHN', commonName: 'John', numberOfChapters: 21 },
  { id: '1JN', commonName: '1 John', numberOfChapters: 5 },
  { id: 'PSA', commonName: 'Psalms', numberOfChapters: 150 },
  { id: 'REV', commonName: 'Revelation', numberOfChapters: 22 },
];
const SHIPPED = [
  { id: 'eng_kjv', englishName: 'King James Version', shortName: 'KJV' },
  { id: 'eng_web', englishName: 'World English Bible', shortName: 'WEB' },
];
const WITH_NKJV = [...SHIPPED, { id: 'eng_nkjv', englishName: 'New King James Version', shortName: 'NKJV' }];

test('cleaning drops one filler, edge punctuation and repeated navigation phrases', () => {
  const table = [
    ['  um next verse  ', 'next verse'],
    ['next verse next verse next verse', 'next verse'],
    ['Next Chapter next chapter', 'next chapter'],
    ['"Go back."', 'Go back'],
    ['so um , verse   6 !', 'so, verse 6'],
    ['uh huh yes', 'huh yes'],  // only the first filler goes
    ['next verse previous verse', 'next verse previous verse'],
    ['', ''],
  ];
  for (const [input, want] of table) assert.equal(VoiceIntent.cleanTranscriptText(input), want, input);
});

test('navigation intent: direction and unit', () => {
  const table = [
    ['next', { direction: 1, unit: 'verse' }],
    ['next verse next verse next verse', { direction: 1, unit: 'verse' }],
    ['go to the next chapter please', { direction: 1, unit: 'chapter' }],
    ['the verse before', { direction: -1, unit: 'verse' }],
    ['previous chapter', { direction: -1, unit: 'chapter' }],
    ['go back', { direction: -1, unit: 'verse' }],
    ['next one', { direction: 1, unit: 'verse' }],
    ['next one please', null],
    ['john chapter three', null],
    ['the nextdoor neighbour', null],
    // command-shaped: the step phrase with a lead-in or a "please" around it
    ["let's go to the next verse", { direction: 1, unit: 'verse' }],
    ['please previous chapter', { direction: -1, unit: 'chapter' }],
    ['go back a verse', { direction: -1, unit: 'verse' }],
    ['okay go back a verse please', { direction: -1, unit: 'verse' }],
    ['the chapter before', { direction: -1, unit: 'chapter' }],
    ['read the next verse now', { direction: 1, unit: 'verse' }],
    // sermon sentences with a step word and "verse" or "chapter" somewhere in them
    ['the next chapter of your life begins today', null],
    ['in the previous verse Paul says', null],
    ['we go back to the verse we read', null],
    ['every verse before this one', null],
    ['the next verses tell us more', null],
  ];
  for (const [input, want] of table) assert.deepEqual(plain(VoiceIntent.matchNavigationIntent(input)), want, input);
});

test('last chapter and last verse are commands only in command shape', () => {
  const last = (t) => {
    const m = VoiceIntent.matchLastPosition(t);
    return m ? `${m.unit}|${m.bookText}` : null;
  };
  const table = [
    ['last chapter', 'chapter|'],
    ['last verse', 'verse|'],
    ['Last chapter of Revelation.', 'chapter|revelation'],
    ['go to the final verse please', 'verse|'],
    ['the last chapter of the book of john', 'chapter|john'],
    ['the last chapter of his life', 'chapter|his life'],  // the caller finds no book there
    ['in the last chapter of his life Paul wrote', null],
    ['the last verse says it all', null],
    ['at last', null],
    ['the last verse of the chapter', 'verse|'],
    ['go to the last verse', 'verse|'],
    // asking to see something again never jumps to the chapter's end
    ['read the last verse again', null],
    ["let's read the last verse again please", null],
    ['the last chapter once more', null],
    ['repeat the last verse', null],
  ];
  for (const [input, want] of table) assert.equal(last(input), want, input);
});

test('every phrase of the vocabulary\'s command lists is the command its list names', () => {
  const vc = w.BiblicalTerms.voiceCommands;
  const step = (t) => plain(VoiceIntent.matchNavigationIntent(t));
  const lists = [
    ['navigationNext', (p) => step(p).direction === 1],
    ['navigationPrevious', (p) => step(p).direction === -1],
    ['navigationVerseNext', (p) => step(p).direction === 1 && step(p).unit === 'verse'],
    ['navigationVersePrevious', (p) => step(p).direction === -1 && step(p).unit === 'verse'],
    ['navigationChapterNext', (p) => step(p).direction === 1 && step(p).unit === 'chapter'],
    ['navigationChapterPrevious', (p) => step(p).direction === -1 && step(p).unit === 'chapter'],
    ['lastPosition', (p) => VoiceIntent.matchLastPosition(p).unit === p.split(' ').pop()],
    ['clear', (p) => VoiceIntent.looksLikeClearCommand(p)],
    ['outputLive', (p) => VoiceIntent.looksLikeOutputLiveCommand(p)],
    ['outputPreview', (p) => VoiceIntent.looksLikeOutputPreviewCommand(p)],
    ['search', (p) => w.BiblicalTerms.patterns.searchCue.test(`${p} faith`)],
    ['contextualPrefixes', (p) => {
      const got = BookVoiceAliases.parseContextualScriptureCommand(`${p} chapter 3 verse 16`, {});
      return got.chapter === 3 && got.verse === 16;
    }],
    ['contextualExamples', (p) => BookVoiceAliases.parseContextualScriptureCommand(p,
      { wordsToNumbers: VoiceIntent.handlers.wordsToNumbers }) !== null],
  ];
  for (const [name, understood] of lists) {
    assert.ok(vc[name].length > 0, name);
    for (const phrase of vc[name]) assert.ok(understood(phrase), `${name}: ${phrase}`);
  }
  assert.deepEqual(plain(VoiceIntent.getVoiceCommandHelp()), plain(vc.helpSections));
});

test('a phrase added to the lastPosition list is understood without a code change', () => {
  const edited = load((name, text) => (name === 'bible/biblical-terms.js' ? text.replace('"final verse"', '"closing verse"') : text));
  assert.deepEqual(plain(edited.VoiceIntent.matchLastPosition('the closing verse please')), { unit: 'verse', bookText: '' });
  assert.equal(edited.VoiceIntent.matchLastPosition('the final verse'), null);
});

test('clear, live and preview commands, and the words that must not trigger them', () => {
  const clear = ['clear', 'blank screen', 'Clear the output', 'please clear output now', 'blank',
    'Clear the screen, please.', 'now blank the output'];
  const notClear = ['it is clearly written', 'that is unclear to many', 'a nuclear family',
    'a blanket of snow', 'clearance', 'blankets', 'it is clear that God loves you', 'a blank page',
    'clear the way for the Lord', 'the screen went blank', 'make it clear'];
  for (const t of clear) assert.equal(VoiceIntent.looksLikeClearCommand(t), true, t);
  for (const t of notClear) assert.equal(VoiceIntent.looksLikeClearCommand(t), false, t);

  assert.equal(VoiceIntent.looksLikeOutputLiveCommand('Take live.'), true);
  assert.equal(VoiceIntent.looksLikeOutputLiveCommand('go live'), true);
  assert.equal(VoiceIntent.looksLikeOutputLiveCommand('we go live on sunday'), false);
  assert.equal(VoiceIntent.looksLikeOutputLiveCommand('alive'), false);
  assert.equal(VoiceIntent.looksLikeOutputPreviewCommand('preview mode'), true);
  assert.equal(VoiceIntent.looksLikeOutputPreviewCommand('a preview mode of life'), false);
  assert.ok(VoiceIntent.getVoiceCommandHelp().length > 0);
});

test('number words combine into values, and separate numbers stay apart', () => {
  const { wordsToNumbers } = VoiceIntent.handlers;
  const table = [
    ['three sixteen', '3 16'],
    ['one hundred nineteen', '119'],
    ['one hundred and nineteen', '100 and 19'],
    ['twenty three', '23'],
    ['twenty twenty', '20 20'],
    ['hundred', '100'],
    ['one hundred twenty three', '123'],
    ['psalm twenty third', 'psalm 23'],
    ['chapter first verse second', 'chapter 1 verse 2'],
    ['john 3 sixteen', 'john 3 16'],
  ];
  for (const [input, want] of table) assert.equal(wordsToNumbers(input), want, input);
});

test('spoken references are normalised before parsing', () => {
  const norm = (t) => BookVoiceAliases.normalizeScriptureReferenceText(t, VoiceIntent.handlers.wordsToNumbers);
  assert.equal(norm('Chapter three, verse sixteen'), '3 16');
  assert.equal(norm('3 and 16'), '3 16');
  assert.equal(norm('s one with one'), 'genesis 1 1');
  assert.equal(norm('Jhon 3:16'), 'john 3 16');
  assert.equal(norm(''), '');
});

test('contextual references resolve against the passage on screen', () => {
  const options = {
    books: BOOKS,
    findBookFn: (name) => BookVoiceAliases.findBestBookBySpokenName(name, BOOKS),
    wordsToNumbers: VoiceIntent.handlers.wordsToNumbers,
  };
  const context = { book: BOOKS[1], chapter: 3, verse: 1 };
  const resolve = (text, ctx = context) => {
    const partial = BookVoiceAliases.parseContextualScriptureCommand(text, options);
    if (!partial) return 'none';
    const target = BookVoiceAliases.resolveContextualScripture(partial, ctx);
    return target ? `${target.book.id} ${target.chapter}:${target.verse}` : 'no book';
  };
  const table = [
    ['verse 11', 'JHN 3:11'],
    ['verse eleven', 'JHN 3:11'],
    ['chapter three verse sixteen', 'JHN 3:16'],
    ['go to chapter 4', 'JHN 4:1'],
    ['show verse 6', 'JHN 3:6'],
    ['3 16', 'JHN 3:16'],
    ['3:16', 'JHN 3:16'],
    ['16', 'JHN 3:16'],
    ['chapter zero', 'none'],
    ['verse', 'none'],
    ['john', 'none'],
    ['it was 16 years ago', 'none'],
  ];
  for (const [text, want] of table) assert.equal(resolve(text), want, text);
  assert.equal(resolve('16', null), 'no book');
  assert.equal(resolve('3 16', { book: null, chapter: null }), 'no book');
});

test('book names: exact, prefix, longer and contained names rank in that order', () => {
  const find = (q) => (BookVoiceAliases.findBestBookBySpokenName(q, BOOKS) || {}).id || null;
  assert.equal(find('John'), 'JHN');
  assert.equal(find('1 john'), '1JN');
  assert.equal(find('rev'), 'REV');
  assert.equal(find('psalms 23'), 'PSA');
  assert.equal(find('elation'), 'REV');
  assert.equal(find('xyz'), null);
  assert.deepEqual(plain(BookVoiceAliases.scoreBookNameMatch('Gen.', 'Genesis')), { tier: 1, nameLength: 7 });
});

test('translation resolution over the shipped and installed lists', () => {
  const id = (q, list = SHIPPED) => (TranslationResolver.resolveTranslationFromList(q, list) || {}).id || null;
  const table = [
    ['KJV', SHIPPED, 'eng_kjv'],
    ['king james', SHIPPED, 'eng_kjv'],
    ['King James Version', SHIPPED, 'eng_kjv'],
    ['WEB', SHIPPED, 'eng_web'],
    ['world english', SHIPPED, 'eng_web'],
    ['nkjv', SHIPPED, null],
    ['new king james', SHIPPED, null],
    ['nkjv', WITH_NKJV, 'eng_nkjv'],
    ['new king james', WITH_NKJV, 'eng_nkjv'],
    ['niv', SHIPPED, null],
    ['', SHIPPED, null],
  ];
  for (const [q, list, want] of table) assert.equal(id(q, list), want, q);
  assert.equal(TranslationResolver.extractTranslationQueryFromSpeech('please switch to the NKJV version'), 'nkjv');
  assert.equal(TranslationResolver.extractTranslationQueryFromSpeech('new king james verse'), 'new king james');
  const fields = TranslationResolver.translationSearchFields({ id: 'eng_kjv2006', fileName: 'eng_kjv2006.sqlite3' });
  for (const f of ['kjv2006', 'kjv', 'eng_kjv2006', 'eng_kjv']) assert.ok(fields.includes(f), f);
});

test('a transcript switches translation only when it asks for one', () => {
  const spoken = (t, list = SHIPPED) => (TranslationResolver.resolveSpokenTranslation(t, list) || {}).id || null;
  const table = [
    ['switch to king james', 'eng_kjv'],
    ['use the KJV please', 'eng_kjv'],
    ['King James Version', 'eng_kjv'],
    ['switch to the world english bible', 'eng_web'],
    ['web', 'eng_web'],
    ['change to web', 'eng_web'],
    ['switch to nkjv', null],
    // ordinary speech
    ['version', null],
    ['king', null],
    ['in', null],
    ['the king came in', null],
    ['in the beginning was the word', null],
    ['we read it in the bible', null],
    ['the web of lies', null],
  ];
  for (const [t, want] of table) assert.equal(spoken(t), want, t);
  assert.equal(spoken('switch to nkjv', WITH_NKJV), 'eng_nkjv');
  assert.equal(spoken('new king james verse', WITH_NKJV), 'eng_nkjv');
  // Sermon sentences with a translation word in them switch nothing, with the NKJV installed too.
  const sermon = ['God makes all things new', 'a new heart I will give you', 'the King James translators worked hard',
    'we use the New International Version', 'the new king james says it plainly', 'we switch to the old ways',
    'go to the next chapter'];
  for (const t of sermon) assert.equal(spoken(t, WITH_NKJV), null, t);
  const asked = [
    ['switch to the World English Bible', 'eng_web'],
    ['Switch to the World English Bible.', 'eng_web'],
    ['please change to the world english', 'eng_web'],
    ['go to the New King James Version please', 'eng_nkjv'],
    ['New King James Version', 'eng_nkjv'],
    ['use the new king james', 'eng_nkjv'],
    ['King James', 'eng_kjv'],
  ];
  for (const [t, want] of asked) assert.equal(spoken(t, WITH_NKJV), want, t);
  // The list search of the Bibles tab keeps its substring matching.
  assert.equal(TranslationResolver.resolveTranslationFromList('version', SHIPPED).id, 'eng_kjv');
});

test('speech provider ids normalise to the four known ones', () => {
  const table = [['local-whisper', 'local-whisper'], [' local-sherpa ', 'local-sherpa'], ['', 'stt-auto'],
    [null, 'stt-auto'], ['stt-auto', 'stt-auto'], ['something-else', 'hub-groq']];
  for (const [v, want] of table) assert.equal(SttProvider.normalizeSttProvider(v), want, String(v));
  assert.equal(SttProvider.usesLocalSttEngine('weird'), false);
  assert.equal(SttProvider.usesLocalSttEngine(''), true);
  assert.equal(SttProvider.usesSherpaSttEngine('local-whisper'), false);
  assert.equal(SttProvider.usesWhisperSttEngine('local-whisper'), true);
});
