"""POST /orders of the example shop written by hand with FastAPI and pydantic:
the baseline the generated application is measured against."""

from enum import Enum
from typing import List, Optional

from fastapi import Depends, FastAPI
from fastapi.security import HTTPAuthorizationCredentials, HTTPBearer
from pydantic import BaseModel


class Currency(str, Enum):
    EUR = "EUR"
    USD = "USD"
    GBP = "GBP"


class Money(BaseModel):
    amount: int
    currency: Currency


class OrderLine(BaseModel):
    sku: str
    quantity: int


class Order(BaseModel):
    id: str
    lines: Optional[List[OrderLine]] = None
    total: Optional[Money] = None


class CreateOrderBody(BaseModel):
    lines: List[OrderLine]
    note: Optional[str] = None


bearer = HTTPBearer()
app = FastAPI()


@app.post("/orders", status_code=201, response_model=Order)
async def create_order(
    body: CreateOrderBody, credentials: HTTPAuthorizationCredentials = Depends(bearer)
) -> dict:
    return {
        "id": "order-1",
        "lines": [{"sku": line.sku, "quantity": line.quantity} for line in body.lines],
        "total": {"amount": 1999, "currency": "EUR"},
    }
