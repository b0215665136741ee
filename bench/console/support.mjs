// What the console benchmarks share: the CPU time of the application's processes read from
// /proc, a private PulseAudio server with a virtual microphone, and a sound file with a level
// that keeps moving.
import { spawn, spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// Clock ticks per second of /proc/<pid>/stat (USER_HZ).
const HZ = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

async function stat(pid) {
  const text = await readFile(`/proc/${pid}/stat`, 'utf8');
  // The command name is in brackets and may hold spaces; the fields after it are plain.
  const close = text.lastIndexOf(')');
  const name = text.slice(text.indexOf('(') + 1, close);
  const f = text.slice(close + 2).split(' ');
  return { pid, name, ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / HZ, start: Number(f[19]) / HZ };
}

// The process and every process under it, with their CPU seconds so far.
export async function tree(root) {
  const all = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.push(await stat(Number(entry)));
    } catch {
      // ended meanwhile
    }
  }
  const inside = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!inside.has(p.pid) && inside.has(p.ppid)) {
        inside.add(p.pid);
        grew = true;
      }
    }
  }
  return all.filter((p) => inside.has(p.pid));
}

// The seconds since boot, on the clock /proc/<pid>/stat counts a start in.
export async function uptime() {
  return Number((await readFile('/proc/uptime', 'utf8')).split(' ')[0]);
}

export async function startTime(pid) {
  return (await stat(pid)).start;
}

// CPU use of each process of the tree over `seconds`, in per cent of one core.
export async function sampleCpu(root, seconds) {
  const before = new Map((await tree(root)).map((p) => [p.pid, p]));
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = await tree(root);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  return after.map((p) => ({
    pid: p.pid,
    name: p.name,
    percent: (100 * (p.cpu - (before.get(p.pid)?.cpu ?? 0))) / wall,
  }));
}

// Which web process draws which window: each window's page spins for two seconds, and the web
// process whose CPU time grows most over what it used in two seconds just before is its own.
export async function webProcessOfWindows(app, labels) {
  const found = new Map();
  const cpuOf = async () => new Map((await tree(app.process.pid)).map((p) => [p.pid, p]));
  for (const label of labels) {
    const a = await cpuOf();
    await sleep(2000);
    const b = await cpuOf();
    await app.eval(label, 'const end = Date.now() + 2000; while (Date.now() < end) {} return true');
    const c = await cpuOf();
    let best = null;
    for (const p of c.values()) {
      if (p.pid === app.process.pid || !p.name.startsWith('WebKitWeb')) continue;
      const before = b.get(p.pid)?.cpu ?? p.cpu;
      const quiet = before - (a.get(p.pid)?.cpu ?? before);
      const score = p.cpu - before - quiet;
      if (!best || score > best.score) best = { pid: p.pid, score };
    }
    if (best && best.score > 0.05) found.set(best.pid, label);
  }
  return found;
}

// CPU of each thread of one process over `seconds`, the busiest first.
export async function sampleThreads(pid, seconds) {
  const read = async () => {
    const rows = new Map();
    for (const tid of await readdir(`/proc/${pid}/task`).catch(() => [])) {
      try {
        const text = await readFile(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const close = text.lastIndexOf(')');
        const f = text.slice(close + 2).split(' ');
        rows.set(tid, { name: text.slice(text.indexOf('(') + 1, close), cpu: (Number(f[11]) + Number(f[12])) / HZ });
      } catch {
        // ended meanwhile
      }
    }
    return rows;
  };
  const before = await read();
  await sleep(seconds * 1000);
  const after = await read();
  return [...after.entries()]
    .map(([tid, t]) => ({ tid, name: t.name, percent: (100 * (t.cpu - (before.get(tid)?.cpu ?? 0))) / seconds }))
    .sort((x, y) => y.percent - x.percent);
}

export function printCpu(title, [rows, threads, server], windowsByPid, appPid) {
  console.log(`\n${title}`);
  let total = 0;
  for (const row of rows.sort((a, b) => a.pid - b.pid)) {
    const what = row.pid === appPid ? 'application' : windowsByPid.has(row.pid) ? `web process of "${windowsByPid.get(row.pid)}"` : row.name;
    console.log(`  ${String(row.pid).padStart(7)}  ${what.padEnd(34)} ${row.percent.toFixed(1).padStart(6)} %`);
    total += row.percent;
  }
  console.log(`  ${''.padStart(7)}  ${'all together'.padEnd(34)} ${total.toFixed(1).padStart(6)} %`);
  if (server) console.log(`  ${String(server.pid).padStart(7)}  ${'X server (not counted above)'.padEnd(34)} ${server.percent.toFixed(1).padStart(6)} %`);
  const busy = threads.filter((t) => t.percent >= 1).slice(0, 4);
  if (busy.length) console.log(`  busiest threads of the application: ${busy.map((t) => `${t.name} ${t.percent.toFixed(1)} %`).join(', ')}`);
}

// The processes, the application's threads and the X server over the same `seconds`.
export async function sample(appPid, seconds, serverPid) {
  const [rows, threads, server] = await Promise.all([sampleCpu(appPid, seconds), sampleThreads(appPid, seconds),
    serverPid ? sampleCpu(serverPid, seconds) : []]);
  return [rows, threads, server.find((p) => p.pid === serverPid)];
}

export function machineLoad() {
  return spawnSync('uptime', { encoding: 'utf8' }).stdout.trim();
}

// A private PulseAudio server: the null sink "speaker" whose monitor is the virtual microphone
// "mic" (the default source), as the speech tests set it up. `env` points a client at it.
export async function startPulse() {
  const dir = await mkdtemp(join(tmpdir(), 'bench-pulse-'));
  const runtime = join(dir, 'run');
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  await mkdir(join(dir, 'home'), { recursive: true });
  const socket = join(dir, 'native');
  await writeFile(join(dir, 'daemon.pa'), [
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
    'load-module module-null-sink sink_name=speaker sink_properties=device.description=Speaker',
    'load-module module-remap-source source_name=mic master=speaker.monitor source_properties=device.description="Test\\ Microphone"',
    'set-default-source mic',
    'set-default-sink speaker',
    '',
  ].join('\n'));
  const env = { PATH: process.env.PATH, HOME: join(dir, 'home'), XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${socket}` };
  const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes',
    '--use-pid-file=no', '-F', join(dir, 'daemon.pa')], { env, stdio: 'ignore' });
  const deadline = Date.now() + 10000;
  while (spawnSync('pactl', ['info'], { env, stdio: 'ignore', timeout: 2000 }).status !== 0) {
    if (Date.now() > deadline || daemon.exitCode !== null) {
      daemon.kill('SIGKILL');
      throw new Error('The private PulseAudio server did not start.');
    }
    await sleep(50);
  }
  return {
    env,
    // Plays a sound file into the speaker, and so into the microphone; answers the player.
    play: (file) => spawn('paplay', ['--device=speaker', file], { env, stdio: 'ignore' }),
    async stop() {
      daemon.kill('SIGTERM');
      const timer = setTimeout(() => daemon.kill('SIGKILL'), 3000);
      await new Promise((ok) => (daemon.exitCode !== null ? ok() : daemon.once('exit', ok)));
      clearTimeout(timer);
      await rm(dir, { recursive: true, force: true });
    },
    dir,
  };
}

// `seconds` of 16 kHz mono sound whose loudness sweeps slowly up and down, so that every level
// report differs from the last: a steady 1 kHz tone, which the voice detector does not take for
// speech (no recognition work runs).
export async function movingLevelWav(path, seconds) {
  const rate = 16000;
  const n = rate * seconds;
  const data = Buffer.alloc(44 + n * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + n * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i += 1) {
    const t = i / rate;
    const envelope = 0.03 + 0.22 * (0.5 - 0.5 * Math.cos(2 * Math.PI * 0.3 * t));
    const v = envelope * Math.sin(2 * Math.PI * 1000 * t);
    data.writeInt16LE(Math.round(v * 32767), 44 + i * 2);
  }
  await writeFile(path, data);
}
