// How long from the start of the process to a console the operator can use (shown, its books
// listed), under Xvfb with software drawing. Run by hand after a build:
//
//   node bench/console/startup.mjs          # 5 starts
//   BENCH_RUNS=10 node bench/console/startup.mjs
import { startApp } from '../../tests/window/support/app.mjs';
import { machineLoad, sleep, startTime, uptime } from './support.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 5;

console.log(`load before: ${machineLoad()}`);
const times = [];
for (let run = 1; run <= RUNS; run += 1) {
  const app = await startApp({ screen: '1920x1080x24' });
  try {
    const started = await startTime(app.process.pid);
    const deadline = Date.now() + 120000;
    for (;;) {
      const main = await app.window('main');
      const books = main && main.visible
        ? await app.eval('main', 'return (window.AppState && AppState.books || []).length').catch(() => 0)
        : 0;
      if (books > 0) break;
      if (Date.now() > deadline) throw new Error('The console did not become usable in 120 s.');
      await sleep(20);
    }
    const took = (await uptime()) - started;
    times.push(took);
    console.log(`start ${run}: ${took.toFixed(2)} s from exec to a usable console`);
  } finally {
    await app.stop();
  }
}
times.sort((a, b) => a - b);
console.log(`median ${times[Math.floor(times.length / 2)].toFixed(2)} s, best ${times[0].toFixed(2)} s, worst ${times[times.length - 1].toFixed(2)} s`);
console.log(`load after: ${machineLoad()}`);
