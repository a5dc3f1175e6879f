// The kernel's modules as the build lays them out (with the npm packages they import), and the
// test-only packages the build installed beside them.
import { readFile } from "node:fs/promises";
import { pathToFileURL } from "node:url";

function folder(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: run the kernel tests through CTest`);
  return pathToFileURL(`${value}/`);
}

export const servedModule = (path) => import(new URL(path, folder("KERNEL_WWW")).href);
// A classic script of the kernel, as text, for the tests to run as the page would.
export const servedScript = (path) => readFile(new URL(path, folder("KERNEL_WWW")), "utf8");
export const npmModule = (path) => import(new URL(path, folder("KERNEL_NODE_MODULES")).href);
