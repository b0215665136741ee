// Reference links in note text: which words become "ai-answer-ref" buttons, their labels and
// data, escaping of everything else, the time on a long note, and what a click does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPerFile, server } from './support/browser.mjs';
import { openConsole, resetCalls, sends, lastPayload } from './support/workspace-backend.mjs';

let page;

openPerFile(async () => {
  ({ page } = await openConsole(browser, server));
  // Books the fixture lacks, for the short-name and prose cases.
  await page.evaluate(() => {
    AppState.books.push({ id: 'ISA', commonName: 'Isaiah', order: 23, numberOfChapters: 66 },
      { id: 'MRK', commonName: 'Mark', order: 41, numberOfChapters: 16 },
      { id: 'ACT', commonName: 'Acts', order: 44, numberOfChapters: 28 },
      { id: '2CO', commonName: '2 Corinthians', order: 47, numberOfChapters: 13 });
  });
});

// The HTML as the page reads it: the buttons [label, book, chapter, verse] and the whole text.
function render(text) {
  return page.evaluate((t) => {
    const box = document.createElement('div');
    box.innerHTML = window.Home.linkifyNoteReferences(t);
    const buttons = [...box.querySelectorAll('button.ai-answer-ref')]
      .map((b) => [b.textContent, b.dataset.bookId, Number(b.dataset.chapter), Number(b.dataset.verse)]);
    return { buttons, text: box.textContent, elements: box.querySelectorAll('*').length };
  }, text);
}

test('references in prose become buttons with their label, book, chapter and verse', async () => {
  const cases = [
    ['See John 3:16 and **Romans 8:28**.', [['John 3:16', 'JHN', 3, 16], ['Romans 8:28', 'ROM', 8, 28]], 'See John 3:16 and Romans 8:28.'],
    ['John 3 verse 16', [['John 3:16', 'JHN', 3, 16]], 'John 3:16'],
    ['Romans chapter 8', [['Romans 8', 'ROM', 8, 1]], 'Romans 8'],
    ['John 3:16-18', [['John 3:16', 'JHN', 3, 16]], 'John 3:16-18'],
    ['1 Corinthians 13 says', [['1 Corinthians 13', '1CO', 13, 1]], '1 Corinthians 13 says'],
    ['Is 40 comforts', [['Is 40', 'ISA', 40, 1]], 'Is 40 comforts'],
    ['as we read in John 3:16, God loves', [['John 3:16', 'JHN', 3, 16]], 'as we read in John 3:16, God loves'],
    ['(Jude 1:3) and "Genesis 1 1"', [['Jude 1:3', 'JUD', 1, 3], ['Genesis 1:1', 'GEN', 1, 1]], '(Jude 1:3) and "Genesis 1:1"'],
    // Label case: the book words in title case, whatever case the note used.
    ['JOHN 3:16 and romans 8:28', [['John 3:16', 'JHN', 3, 16], ['Romans 8:28', 'ROM', 8, 28]], 'John 3:16 and Romans 8:28'],
    ['John 1234 and John 3:1600', [['John 3', 'JHN', 3, 1]], 'John 1234 and John 3:1600'],
    // Prose that only looks like a reference.
    ['Read 2 Corinthians 5 today', [['2 Corinthians 5', '2CO', 5, 1]], 'Read 2 Corinthians 5 today'],
    ['Mark said John 3:16', [['John 3:16', 'JHN', 3, 16]], 'Mark said John 3:16'],
    ['I have a 3 year old and met 12 people', [], 'I have a 3 year old and met 12 people'],
    ['', [], ''],
  ];
  for (const [text, buttons, shown] of cases) {
    const got = await render(text);
    assert.deepEqual(got.buttons, buttons, text);
    assert.equal(got.text, shown, text);
  }
});

test('note text is escaped and the button follows the go-live switch', async () => {
  const hostile = '<img src=x onerror="window.__xss=1"> & "quotes" **<b>John 3:16</b>** John 3:16';
  const got = await render(hostile);
  assert.equal(got.elements, 1, 'only the reference button is markup');
  assert.deepEqual(got.buttons, [['John 3:16', 'JHN', 3, 16]]);
  assert.equal(got.text, '<img src=x onerror="window.__xss=1"> & "quotes" **<b>John 3:16</b>** John 3:16');

  const html = await page.evaluate(() => window.Home.linkifyNoteReferences('Romans 8:28'));
  assert.equal(html, '<button type="button" class="ai-answer-ref" data-book-id="ROM" data-chapter="8" data-verse="28"'
    + ' data-ref-mode="preview" title="Preview: Romans 8:28">Romans 8:28</button>');
  await page.evaluate(() => { AppState.goStraightToLive = true; });
  const live = await page.evaluate(() => window.Home.linkifyNoteReferences('Romans 8:28'));
  await page.evaluate(() => { AppState.goStraightToLive = false; });
  assert.ok(live.includes('data-ref-mode="live" title="Go live: Romans 8:28"'), live);
  // A book id from a Bible file is escaped like the rest.
  await page.evaluate(() => AppState.books.push({ id: 'X"<y', commonName: 'Zephyrus', order: 99 }));
  const odd = await page.evaluate(() => window.Home.linkifyNoteReferences('Zephyrus 1:2'));
  assert.ok(odd.includes('data-book-id="X&quot;&lt;y"'), odd);
});

test('a 20,000-character note is linked quickly, also without any punctuation', async () => {
  const times = await page.evaluate(() => {
    const measure = (text) => {
      const start = performance.now();
      const html = window.Home.linkifyNoteReferences(text);
      return { ms: performance.now() - start, buttons: (html.match(/class="ai-answer-ref"/g) || []).length };
    };
    // Varied prose (a seeded generator, so no two sentences share their words), with references
    // and ordinary numbers, as a model writes a long note.
    let seed = 7;
    const next = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const vocabulary = 'grace faith hope love mercy peace joy church people pastor prayed spoke about the of and '
      + 'in we read how God Lord Jesus Spirit word light world life truth kingdom heaven earth sin '
      + 'forgiveness promise covenant servant shepherd sheep bread water wine fire mountain river city '
      + 'temple law prophets disciples apostles gospel letter chapter'.split(' ');
    const references = ['John 3:16', 'Romans 8:28', 'Genesis 1:1', '1 Corinthians 13', 'Judges 6 verse 12', '**Jude 1:24**'];
    let prose = '';
    while (prose.length < 20000) {
      const words = Array.from({ length: 6 + next(14) }, () => vocabulary[next(vocabulary.length)]);
      if (next(3) === 0) words.splice(next(words.length), 0, references[next(references.length)]);
      if (next(4) === 0) words.splice(next(words.length), 0, String(2 + next(40)));
      prose += `${words.join(' ')}. `;
    }
    prose = prose.slice(0, 20000);
    const plain = 'so we go up to him as he is '.repeat(800).slice(0, 20000);
    const ofs = `x${' of'.repeat(40)} y 3`;
    return { prose: measure(prose), again: measure(prose), plain: measure(plain), ofs: measure(ofs) };
  });
  assert.ok(times.prose.buttons >= 100, `${times.prose.buttons} buttons`);
  // Generous bounds for a loaded machine. Without numbers nothing is looked up, so only the
  // pattern counts there: a run of plain words rescanned from every space took half a second,
  // a run of "of"s tried every split of it and took minutes.
  assert.ok(times.prose.ms < 3000, `prose: ${times.prose.ms.toFixed(1)} ms`);
  assert.ok(times.again.ms < 1000, `drawn again: ${times.again.ms.toFixed(1)} ms`);
  assert.ok(times.plain.ms < 200, `plain words: ${times.plain.ms.toFixed(1)} ms`);
  assert.ok(times.ofs.ms < 200, `of-run: ${times.ofs.ms.toFixed(1)} ms`);
  console.log(`linking 20,000 characters: varied prose ${times.prose.ms.toFixed(1)} ms (${times.prose.buttons} buttons), `
    + `drawn again ${times.again.ms.toFixed(1)} ms, plain words ${times.plain.ms.toFixed(1)} ms`);
});

test('a click previews the verse, or sends it live in go-live mode; a book found only by name still works', async () => {
  const click = async (html) => {
    await resetCalls(page);
    await page.evaluate((h) => {
      const box = document.createElement('div');
      box.id = 'ref-box';
      box.innerHTML = h;
      document.body.append(box);
      return window.Home.handleNoteReferenceClick(box.querySelector('button'));
    }, html);
    await page.evaluate(() => document.getElementById('ref-box').remove());
  };
  // Automatic projection is on in the fixture: a "Preview" button must still only preview.
  await click(await page.evaluate(() => window.Home.linkifyNoteReferences('Romans 8:28')));
  assert.deepEqual((await sends(page)).filter((s) => !s.startsWith('set-app-state')), ['send-to-preview']);
  assert.equal((await lastPayload(page, 'send-to-preview')).reference, 'Romans 8:28');
  assert.equal(await page.textContent('#status-bar'), 'Preview: Romans 8:28');

  await page.evaluate(() => { AppState.goStraightToLive = true; });
  await click('<button class="ai-answer-ref" data-book-id="NOPE" data-chapter="3" data-verse="16">John 3:16</button>');
  await page.evaluate(() => { AppState.goStraightToLive = false; });
  assert.ok((await sends(page)).includes('send-to-live'));
  assert.equal((await lastPayload(page, 'send-to-live')).reference, 'John 3:16');
  assert.equal(await page.textContent('#status-bar'), 'Live: John 3:16');

  await click('<button class="ai-answer-ref" data-book-id="NOPE" data-chapter="1" data-verse="1">Hezekiah 1:1</button>');
  assert.deepEqual(await sends(page), []);
  assert.equal(await page.textContent('#status-bar'), 'Book not found: Hezekiah 1:1');
});
