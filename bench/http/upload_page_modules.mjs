// Loaded by bench/http/run with `node --import` before page_upload_bench.mjs: a package that the
// script's own folder cannot find (playwright-core: bench/http has no node_modules) is looked up
// from BENCH_MODULES_FROM instead, the folder whose node_modules holds it (tests/web, or the
// bench's own install in its build folder). Everything else resolves as usual.
import { register } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const self = new URL(import.meta.url);
let fallbackParent = null;

// On the main thread: hand this same file to the loader thread as the resolve hook.
if (!self.searchParams.has('hook') && process.env.BENCH_MODULES_FROM) {
  const parent = pathToFileURL(path.join(process.env.BENCH_MODULES_FROM, 'page_upload_bench.mjs')).href;
  register(`${self.href}?hook`, { data: { parent } });
}

export function initialize(data) {
  fallbackParent = data?.parent ?? null;
}

export async function resolve(name, context, nextResolve) {
  try {
    return await nextResolve(name, context);
  } catch (error) {
    const bare = !/^(\.{0,2}\/|[a-zA-Z][a-zA-Z0-9+.-]*:)/.test(name);
    if (!fallbackParent || !bare || error?.code !== 'ERR_MODULE_NOT_FOUND') throw error;
    return nextResolve(name, { ...context, parentURL: fallbackParent });
  }
}
