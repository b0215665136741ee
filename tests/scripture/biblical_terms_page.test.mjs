// The page script written from the vocabulary document: it must carry the document unchanged
// and compile the members the console reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const script = readFileSync(path.join(process.env.SELVANE_UI_DIR, 'js', 'bible', 'biblical-terms.js'), 'utf8');
const source = JSON.parse(readFileSync(process.env.SCRIPTURE_TERMS_JSON, 'utf8'));

// Values made in the script's own context compare by content only.
const plain = (v) => JSON.parse(JSON.stringify(v));

function load() {
  const warnings = [];
  const window = {};
  vm.runInNewContext(script, { window, console: { warn: (...a) => warnings.push(a.join(' ')) } });
  return { terms: window.BiblicalTerms, warnings };
}

test('the page copy is the source document', () => {
  const { terms, warnings } = load();
  assert.deepEqual(plain(terms.document), source);
  assert.equal(warnings.length, 0);
  assert.ok(Object.isFrozen(terms));
});

test('book fixes, homophones and prefix patterns are compiled', () => {
  const { terms } = load();
  assert.equal(terms.bookHomophones.mart, 'matthew');
  assert.equal(terms.asrBookFixes.length, source.books.phraseFixes.length);
  assert.deepEqual(plain(terms.asrBookFixes[0]), ['jhon', 'john']);
  assert.equal(terms.bookPrefixAliases.length, source.books.prefixPatterns.length);  // every pattern compiles
  const [re, replacement] = terms.bookPrefixAliases[0];
  assert.ok(re.test('Efficient 2 8'));
  assert.ok(!re.test('so efficient'));  // anchored at the start on the page
  assert.equal(replacement, 'ephesians ');
});

test('patterns match whole words, case-insensitively', () => {
  const { patterns } = load().terms;
  assert.ok(patterns.searchCue.test('What does the Bible say about forgiveness'));
  assert.equal('please search love your enemies'.match(patterns.searchCue)[0], 'search');
  assert.ok(!patterns.searchCue.test('research'));
  assert.ok(patterns.filler.test('ummm next'));
  assert.ok(patterns.navigationNextWord.test('go to the NEXT chapter'));
  assert.ok(patterns.navigationExactNext.test('next one'));
  assert.ok(!patterns.navigationExactNext.test('next one please'));
  assert.ok(patterns.navigationExactPrevious.test('Go Back'));
  const { translationAbbrevRe, translationNameRe } = load().terms;
  assert.ok(translationAbbrevRe.test('switch to NKJV'));
  assert.ok(translationNameRe.test('use King James'));
});

test('voice command phrases, with repeatable phrases longest first', () => {
  const { voiceCommandPhrases: p, voiceCommandHelp } = load().terms;
  assert.deepEqual(plain(p.clearCommands), source.voiceCommands.clear);
  assert.deepEqual(plain(p.outputLive), source.voiceCommands.outputLive);
  assert.equal(p.repeatableNavPhrases[0], 'previous chapter');
  for (let k = 1; k < p.repeatableNavPhrases.length; k++)
    assert.ok(p.repeatableNavPhrases[k - 1].length >= p.repeatableNavPhrases[k].length);
  const vc = source.voiceCommands;
  assert.deepEqual(plain(p.repeatableNavPhrases).sort(), [...vc.navigationVerseNext, ...vc.navigationVersePrevious,
    ...vc.navigationChapterNext, ...vc.navigationChapterPrevious, ...vc.navigationNext, ...vc.navigationPrevious].sort());
  assert.deepEqual(plain(voiceCommandHelp), vc.helpSections);
  assert.equal(voiceCommandHelp[0].title, 'Scripture references');
});
