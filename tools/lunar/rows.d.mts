export const FIRST_YEAR: number;
export const LAST_YEAR: number;
export function lunarYearRow(year: number): number;
export function lunarYearRows(): number[];
