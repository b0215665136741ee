// A small disk whose writes are held to a set rate, for measuring what a slow disk does to the
// settings saves: a sparse file on a loop device with ext4 on it, mounted in a temporary folder,
// and a cgroup whose processes may write to that device no faster than the rate (io.max on
// cgroup v2, blkio.throttle.write_bps_device on v1). The rate holds for what a process writes
// itself, so for the data its fsync sends; the kernel's own background writeback is not held.
//
//   const disk = await throttledDisk(10 << 20);
//   if (disk.skipped) console.log(disk.skipped);   // not root, or the kernel cannot do it
//   else { ...; await disk.join(pid); ...; await disk.stop(); }
//
// Needs root; answers {skipped: reason} instead of failing when anything of it is not possible.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, rm, rmdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const DEADLINE = { timeout: 30000 };

// Where a cgroup with a write limit on one device can be made, and how to word the limit.
function cgroupKind() {
  const v2 = '/sys/fs/cgroup/cgroup.controllers';
  if (existsSync(v2) && readFileSync(v2, 'utf8').split(/\s+/).includes('io')) {
    return { root: '/sys/fs/cgroup', file: 'io.max', rule: (device, rate) => `${device} wbps=${rate}` };
  }
  if (existsSync('/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device')) {
    return { root: '/sys/fs/cgroup/blkio', file: 'blkio.throttle.write_bps_device', rule: (device, rate) => `${device} ${rate}` };
  }
  return null;
}

export async function throttledDisk(bytesPerSecond) {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    return { skipped: 'throttled disk skipped: it needs root (a loop device, a mount and a cgroup)' };
  }
  const kind = cgroupKind();
  if (!kind) return { skipped: 'throttled disk skipped: this kernel offers neither io.max nor blkio write limits' };
  const base = await mkdtemp(join(tmpdir(), 'bench-disk-'));
  const image = join(base, 'disk.img');
  const dir = join(base, 'mnt');
  const group = join(kind.root, basename(base));
  let loop = null;
  let mounted = false;
  let grouped = false;
  const stop = async () => {
    // Whatever is left in the group goes back to the root group first.
    if (grouped) {
      for (const pid of readFileSync(join(group, 'cgroup.procs'), 'utf8').split('\n').filter(Boolean)) {
        await writeFile(join(kind.root, 'cgroup.procs'), pid).catch(() => {});
      }
      // Processes just killed leave the group a moment later; give them 5 s.
      for (let tries = 0; tries < 50; tries += 1) {
        if (await rmdir(group).then(() => true, () => false)) break;
        await new Promise((ok) => setTimeout(ok, 100));
      }
    }
    if (mounted) await run('umount', [dir], DEADLINE).catch(() => {});
    if (loop) await run('losetup', ['-d', loop], DEADLINE).catch(() => {});
    await rm(base, { recursive: true, force: true });
  };
  try {
    await writeFile(image, '');
    await run('truncate', ['-s', '256M', image], DEADLINE);
    loop = (await run('losetup', ['-f', '--show', image], DEADLINE)).stdout.trim();
    await run('mkfs.ext4', ['-q', '-F', loop], DEADLINE);
    await mkdir(dir);
    await run('mount', [loop, dir], DEADLINE);
    mounted = true;
    const device = readFileSync(`/sys/block/${basename(loop)}/dev`, 'utf8').trim();
    if (kind.file === 'io.max') {
      await writeFile(join(kind.root, 'cgroup.subtree_control'), '+io').catch(() => {});
    }
    await mkdir(group);
    grouped = true;
    await writeFile(join(group, kind.file), kind.rule(device, bytesPerSecond));
  } catch (error) {
    await stop();
    return { skipped: `throttled disk skipped: ${String(error.message || error).split('\n')[0]}` };
  }
  return {
    dir,
    // Puts a running process (all its threads) under the limit.
    join: (pid) => writeFile(join(group, 'cgroup.procs'), String(pid)),
    stop,
  };
}
