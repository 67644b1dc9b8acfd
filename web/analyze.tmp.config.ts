import base from './vite.config.ts';
import { writeFileSync } from 'node:fs';
const cfg: any = { ...base };
cfg.build = { ...cfg.build, outDir: '/tmp/qdist', emptyOutDir: true };
cfg.plugins = [...(cfg.plugins ?? []), {
  name: 'sizes',
  generateBundle(this: any, _: unknown, bundle: any) {
    const out: any = {};
    for (const [name, chunk] of Object.entries<any>(bundle)) {
      if (chunk.type !== 'chunk') continue;
      out[name] = { imports: chunk.imports, modules: Object.fromEntries(Object.entries<any>(chunk.modules).map(([id, m]) => [id, { len: m.renderedLength, importers: (this.getModuleInfo(id)?.importers ?? []) }])) };
    }
    writeFileSync('/tmp/qdist-sizes.json', JSON.stringify(out));
  },
}];
export default cfg;
