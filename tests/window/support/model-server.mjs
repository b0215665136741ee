// The model files of a window test on the local HTTPS server, and the test catalogue's entries
// that point at them.
//
//   const { server, entry } = await serveModels(t, { 'vad.bin': vad, 'small.bin': small });
//   modelCatalog: { files: { silero: entry('/files/vad.bin', vad), ... } }
//   entry(route, data, digest)  -> {url, sha256, size}; digest defaults to the data's own
import { createHash } from 'node:crypto';

import { startHttpsServer } from '../../support/https_server.mjs';
import { startApp } from './app.mjs';

export const sha256 = (data) => createHash('sha256').update(data).digest('hex');

// Starts the server (closed when the test ends) with `files` (name -> bytes) under its root.
export async function serveModels(t, files) {
  const server = await startHttpsServer();
  t.after(() => server.close());
  for (const [name, data] of Object.entries(files)) await server.put(name, data);
  const entry = (route, data, digest = sha256(data)) => ({ url: server.url(route), sha256: digest, size: data.length });
  return { server, entry };
}

// The app with a model catalogue on that server (both closed when the test ends): `files` maps a
// catalogue id to [route, data, digest]; the data is served under the route's last part.
//
//   const { app, server } = await startWithModels(t, 600, { silero: ['/files/vad.bin', vad], ... });
export async function startWithModels(t, stallSeconds, files) {
  const served = Object.fromEntries(Object.values(files).map(([route, data]) => [route.split('/').pop(), data]));
  const { server, entry } = await serveModels(t, served);
  const catalogue = Object.fromEntries(Object.entries(files).map(([id, [route, data, digest]]) => [id, entry(route, data, digest)]));
  const app = await startApp({ caFile: server.caFile, modelCatalog: { stallSeconds, files: catalogue } });
  t.after(() => app.stop());
  return { app, server };
}
